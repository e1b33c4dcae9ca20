<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>Keine reguläre Datei</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>Datei wird geladen</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>%1&#xa0;% des Dateitextes stehen im Feld darunter. Das Feld nimmt wieder Eingaben an, sobald der ganze Text da ist.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>Pfad einer Textdatei</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>Die letzte Änderung konnte nicht in „%1“ gespeichert werden: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>Wenn Sie das Fenster jetzt schließen, geht die Änderung verloren.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>Fenster &amp;offen lassen</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>&amp;Schließen und Änderung verwerfen</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>„%1“: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>Änderungen konnten nicht in diesen Dateien gespeichert werden:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>Wenn Sie das Fenster jetzt schließen, gehen die Änderungen verloren.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>&amp;Schließen und Änderungen verwerfen</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>Dateipfad</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>Die Datei, die mit dem Text darunter abgeglichen wird. Ihr Text wird neu geladen, sobald sich ihre Größe ändert.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>Dateitext</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>Der Text der oben genannten Datei. Jede Änderung wird sofort in die Datei geschrieben.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>Änderung nicht in „%1“ gespeichert: %2. Sablewick behält sie und versucht es jede Sekunde erneut.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>„%1“ kann nicht angezeigt werden: %2. Die Datei bleibt unverändert.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>sie enthält %1, mehr als der Speicher, den Sablewick jetzt bekommen kann (%2)</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>sie enthält %1, mehr als Sablewick anzeigen kann (%2)</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>sie ist keine gewöhnliche Datei, sondern ein Gerät, eine FIFO oder ein Socket</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>das System erzeugt ihren Text erst beim Lesen und gibt ihr keine Größe</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>Versteckte Dateien werden weder geladen noch geschrieben</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>Die Datei hat sich beim Schreiben ständig geändert</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>Erst wird der Text der Datei angezeigt, dann kommt diese Änderung hinzu</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>Sablewick wurde beendet, bevor die Datei die Änderung aufnahm</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Eine Änderung, die Sablewick vor dem Beenden nicht schreiben konnte</translation>
    </message>
</context>
</TS>
