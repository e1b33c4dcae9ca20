<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="uk_UA">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>Не є звичайним файлом</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>Завантаження файлу</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>У поле нижче завантажено %1% тексту файлу. Введення знову стане доступним, коли завантажиться весь текст.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>Шлях до текстового файлу</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>Не вдалося зберегти останню зміну до «%1»: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>Якщо закрити вікно зараз, зміну буде втрачено.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>Залишити вікно &amp;відкритим</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>&amp;Закрити й відкинути зміну</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>«%1»: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>Не вдалося зберегти зміни до цих файлів:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>Якщо закрити вікно зараз, зміни буде втрачено.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>&amp;Закрити й відкинути зміни</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>Шлях до файлу</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>Файл, з яким синхронізується текст нижче. Його текст завантажується знову щоразу, коли змінюється розмір.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>Текст файлу</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>Текст файлу, вказаного вище. Кожна зміна одразу записується до файлу.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>Зміну не збережено до «%1»: %2. Sablewick не відкидає її й щосекунди пробує знову.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>Не вдається показати «%1»: %2. Файл залишено як є.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>його розмір %1 — більше за пам’ять, доступну Sablewick зараз (%2)</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>його розмір %1 — більше, ніж Sablewick може показати (%2)</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>це не звичайний файл, а пристрій, FIFO або сокет</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>система створює його текст під час читання і не повідомляє його розміру</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>Приховані файли не завантажуються й не записуються</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>Файл змінювався під час запису</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>Спершу відображається текст файлу, потім до нього додається ця зміна</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>Sablewick завершувався раніше, ніж правка потрапила у файл</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Правка, яку Sablewick не зміг записати до завершення</translation>
    </message>
</context>
</TS>
