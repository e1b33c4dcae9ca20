<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>일반 파일이 아닙니다</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>파일을 불러오는 중</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>아래 상자에 파일 텍스트를 %1% 불러왔습니다. 모두 불러오면 다시 입력할 수 있습니다.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>텍스트 파일 경로</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>마지막 편집을 “%1”에 저장하지 못했습니다: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>지금 창을 닫으면 편집 내용이 사라집니다.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>창 열어 두기(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>닫고 편집 버리기(&amp;C)</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>“%1”: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>편집 내용을 다음 파일에 저장하지 못했습니다:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>지금 창을 닫으면 편집 내용이 모두 사라집니다.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>닫고 편집 버리기(&amp;C)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>파일 경로</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>아래 텍스트와 맞춰 둘 파일입니다. 크기가 바뀔 때마다 텍스트를 다시 불러옵니다.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>파일 텍스트</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>위에 지정한 파일의 텍스트입니다. 모든 변경 사항은 즉시 파일에 기록됩니다.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>“%1”에 저장하지 못했습니다: %2. Sablewick은 편집 내용을 유지하고 1초마다 다시 시도합니다.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>“%1”을(를) 표시할 수 없습니다: %2. 파일은 그대로 둡니다.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>크기가 %1(으)로, Sablewick이 지금 쓸 수 있는 메모리(%2)보다 큽니다</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>크기가 %1(으)로, Sablewick이 표시할 수 있는 크기(%2)보다 큽니다</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>일반 파일이 아니라 장치, FIFO 또는 소켓입니다</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>시스템이 읽을 때 내용을 만들어 내며 크기를 알려 주지 않습니다</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>숨김 파일은 불러오지도 쓰지도 않습니다</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>쓰는 동안 파일이 계속 바뀌었습니다</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>파일 텍스트를 먼저 표시한 뒤 이 편집을 반영합니다</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>파일에 편집 내용이 기록되기 전에 Sablewick이 종료되고 있었습니다</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Sablewick이 종료되기 전에 기록하지 못한 편집</translation>
    </message>
</context>
</TS>
