<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>No es un archivo normal</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>Cargando el archivo</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>El %1&#xa0;% del texto del archivo está en el cuadro de abajo. El cuadro vuelve a admitir escritura cuando está todo.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>Ruta de un archivo de texto</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>No se pudo guardar la última modificación en «%1»: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>Si cierra la ventana ahora, se perderá la modificación.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>&amp;Mantener la ventana abierta</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>&amp;Cerrar y descartar la modificación</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>«%1»: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>No se pudieron guardar las modificaciones en estos archivos:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>Si cierra la ventana ahora, se perderán las modificaciones.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>&amp;Cerrar y descartar las modificaciones</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>Ruta del archivo</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>El archivo que se mantiene sincronizado con el texto de abajo. Su texto se vuelve a cargar cada vez que cambia su tamaño.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>Texto del archivo</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>El texto del archivo indicado arriba. Cada cambio se escribe en el archivo al instante.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>La modificación no se guardó en «%1»: %2. Sablewick la conserva y vuelve a intentarlo cada segundo.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>No se puede mostrar «%1»: %2. El archivo queda como está.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>ocupa %1, más que la memoria que Sablewick puede obtener ahora (%2)</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>ocupa %1, más de lo que Sablewick puede mostrar (%2)</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>no es un archivo normal, sino un dispositivo, una FIFO o un socket</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>el sistema genera su texto al leerlo y no le da tamaño</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>Los archivos ocultos no se cargan ni se escriben</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>El archivo no dejó de cambiar mientras se escribía</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>Primero se muestra el texto del archivo y luego se le añade esta modificación</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>Sablewick se estaba cerrando antes de que el archivo recibiera la edición</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Una edición que Sablewick no pudo escribir antes de cerrarse</translation>
    </message>
</context>
</TS>
