"""Text in the locale's own code page: the double-byte GBK, and TSCII, which
holds some lines as escapes."""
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


# U+0BB8 and U+0BC1 side by side are written 0x8A 0xA4: read as they stand,
# the line would be written back otherwise, so the box holds all its bytes
# as escapes, the control bytes among them.
ESCAPED_LINE = b"\x01\x02\x03\x04\x05\x85\xA4\n"


def test_tscii_line_held_as_escapes_comes_back_byte_for_byte_after_delete_and_undo(
        files, start_program, keyboard, tscii_locale):
    tscii = files / "tscii.txt"
    data = b"first\n" + ESCAPED_LINE + b"last\n"
    open_at_its_end(tscii, data, start_program, keyboard,
                    locale="ta_IN.TSCII", LOCPATH=tscii_locale)
    # The escaped line ends in an escape, so it and "last" are one
    # paragraph of the box: the selection takes both.
    keyboard.keys("ctrl+Home", "Down", "shift+End", "Delete")
    assert_file_holds(tscii, b"first\n\n")
    keyboard.keys("ctrl+z")
    assert_file_holds(tscii, data)
