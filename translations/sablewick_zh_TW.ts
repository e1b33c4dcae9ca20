<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>不是一般檔案</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>正在載入檔案</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>下方文字方塊中已有檔案文字的 %1%。全部載入後才能再次輸入。</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>文字檔的路徑</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>上次的編輯無法儲存至「%1」：%2。</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>如果現在關閉視窗，這次編輯將會遺失。</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>保持視窗開啟(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>關閉並捨棄編輯(&amp;C)</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>「%1」：%2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>編輯無法儲存至下列檔案：</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>如果現在關閉視窗，這些編輯將會遺失。</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>關閉並捨棄編輯(&amp;C)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>檔案路徑</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>要與下方文字保持同步的檔案。每當它的大小改變時，都會重新載入它的文字。</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>檔案文字</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>上方所指檔案的文字。每項變更都會立即寫入檔案。</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>未儲存至「%1」：%2。Sablewick 會保留這次編輯，並每秒重試一次。</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>無法顯示「%1」：%2。檔案保持原樣。</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>檔案大小為 %1，超過 Sablewick 目前可用的記憶體（%2）</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>檔案大小為 %1，超過 Sablewick 能顯示的上限（%2）</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>它不是一般檔案，而是裝置、FIFO 或通訊端</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>系統在讀取時才產生其文字，且不提供大小</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>隱藏檔案既不載入也不寫入</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>寫入期間檔案不斷變更</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>先顯示檔案文字，隨後併入這次編輯</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>在檔案寫入此編輯之前，Sablewick 正在結束</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Sablewick 結束前未能寫入的編輯</translation>
    </message>
</context>
</TS>
