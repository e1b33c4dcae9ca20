"""Text in the locale's own code page, here the double-byte GBK."""
from opening import open_at_its_end
from waits import assert_file_holds, assert_saved_and_read_back, wait_until_loaded

NI_HAO = b"\xc4\xe3\xba\xc3"  # 你好
SHI_JIE = b"\xca\xc0\xbd\xe7"  # 世界


def test_gbk_typed_erased_and_reloaded_double_byte_text_keeps_its_bytes(
        files, start_program, keyboard, gbk_locale):
    gbk = files / "gbk.txt"
    open_at_its_end(gbk, NI_HAO + b"\n", start_program, keyboard,
                    locale="zh_CN.GBK", LOCPATH=gbk_locale)
    keyboard.type("abc")
    assert_file_holds(gbk, NI_HAO + b"\nabc")

    # Five characters back from the end: c, b, a, the new line and 好 whole.
    # In any single-byte reading the last one would take a byte, not two.
    keyboard.keys(*["BackSpace"] * 5)
    # Changes are told by size alone, and a tick that fell between the
    # backspaces may have loaded "你好\na", six bytes: the size the append
    # below makes. Once the program has read its own save back, it is not.
    assert_saved_and_read_back(gbk, NI_HAO[:2])
    with open(gbk, "ab") as f:
        f.write(SHI_JIE)
    wait_until_loaded(gbk)
    keyboard.keys("ctrl+End")
    keyboard.type("!")
    assert_file_holds(gbk, NI_HAO[:2] + SHI_JIE + b"!")
