<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>正在加载文件</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>下方文本框中已有文件文本的 %1%。全部载入后才能再次输入。</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>文本文件的路径</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>上次的编辑未能保存到“%1”：%2。</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>如果现在关闭窗口，这次编辑将会丢失。</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>保持窗口打开(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>关闭并丢弃编辑(&amp;C)</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>“%1”：%2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>编辑未能保存到以下文件：</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>如果现在关闭窗口，这些编辑将会丢失。</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>关闭并丢弃编辑(&amp;C)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>文件路径</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>要与下方文本保持同步的文件。每当它的大小变化时，都会重新载入它的文本。</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>文件文本</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>上方所指文件的文本。每处更改都会立即写入文件。</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>未保存到“%1”：%2。Sablewick 会保留这次编辑，并每秒重试一次。</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>无法显示“%1”：%2。文件保持原样。</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>文件大小为 %1，超过 Sablewick 当前可用的内存（%2）</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>文件大小为 %1，超过 Sablewick 能显示的上限（%2）</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>它不是普通文件，而是设备、FIFO 或套接字</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>系统在读取时才生成其文本，且不给出大小</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>隐藏文件既不载入也不写入</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>写入期间文件一直在变化</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>先显示文件文本，随后并入这次编辑</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>在文件写入此编辑之前，Sablewick 正在退出</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Sablewick 退出前未能写入的编辑</translation>
    </message>
</context>
</TS>
