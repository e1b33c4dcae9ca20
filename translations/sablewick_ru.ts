<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>Не является обычным файлом</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>Загрузка файла</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>В поле ниже загружено %1% текста файла. Ввод снова станет доступен, когда загрузится весь текст.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>Путь к текстовому файлу</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>Не удалось сохранить последнее изменение в «%1»: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>Если закрыть окно сейчас, изменение будет потеряно.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>&amp;Оставить окно открытым</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>&amp;Закрыть и отбросить изменение</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>«%1»: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>Не удалось сохранить изменения в эти файлы:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>Если закрыть окно сейчас, изменения будут потеряны.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>&amp;Закрыть и отбросить изменения</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>Путь к файлу</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>Файл, с которым синхронизируется текст ниже. Его текст загружается заново при каждом изменении размера.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>Текст файла</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>Текст файла, указанного выше. Каждое изменение сразу записывается в файл.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>Изменение не сохранено в «%1»: %2. Sablewick хранит его и повторяет попытку каждую секунду.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>Не удаётся показать «%1»: %2. Файл оставлен как есть.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>его размер %1 — больше памяти, доступной Sablewick сейчас (%2)</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>его размер %1 — больше, чем Sablewick может показать (%2)</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>это не обычный файл, а устройство, FIFO или сокет</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>система создаёт его текст при чтении и не сообщает его размер</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>Скрытые файлы не загружаются и не записываются</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>Файл продолжал изменяться во время записи</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>Сначала отображается текст файла, затем к нему добавляется это изменение</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>Sablewick завершался раньше, чем правка попала в файл</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Правка, которую Sablewick не смог записать до завершения</translation>
    </message>
</context>
</TS>
