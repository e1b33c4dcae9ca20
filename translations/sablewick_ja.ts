<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>ファイルを読み込み中</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>ファイルのテキストの %1% が下のボックスに読み込まれました。すべて読み込まれると、再び入力できます。</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>テキストファイルのパス</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>最後の編集を「%1」に保存できませんでした（%2）。</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>今ウィンドウを閉じると、この編集は失われます。</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>ウィンドウを開いたままにする(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>閉じて編集を破棄(&amp;C)</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>「%1」（%2）</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>編集を次のファイルに保存できませんでした：</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>今ウィンドウを閉じると、これらの編集は失われます。</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>閉じて編集を破棄(&amp;C)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>ファイルのパス</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>下のテキストと同期させるファイルです。サイズが変わるたびにテキストを読み込みます。</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>ファイルのテキスト</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>上で指定したファイルのテキストです。変更はすべてすぐにファイルに書き込まれます。</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>「%1」に保存できませんでした（%2）。Sablewick は編集を保持し、毎秒再試行します。</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>「%1」を表示できません（%2）。ファイルはそのままです。</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>サイズが %1 あり、Sablewick が現在使用できるメモリ（%2）を超えています</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>サイズが %1 あり、Sablewick が表示できる上限（%2）を超えています</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>通常のファイルではなく、デバイス、FIFO、ソケットのいずれかです</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>システムが読み取り時にテキストを生成するため、サイズがありません</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>隠しファイルは読み込みも書き込みもしません</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>書き込み中にファイルが変更され続けました</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>まずファイルのテキストを表示し、その後この編集を反映します</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>ファイルに編集が書き込まれる前に Sablewick が終了しようとしていました</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Sablewick が終了する前に書き込めなかった編集</translation>
    </message>
</context>
</TS>
