<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>Pas un fichier ordinaire</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>Chargement du fichier</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>%1&#xa0;% du texte du fichier est dans la zone ci-dessous. La zone accepte de nouveau la saisie dès que tout le texte y est.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>Chemin d’un fichier texte</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>La dernière modification n’a pas pu être enregistrée dans «&#xa0;%1&#xa0;»&#xa0;: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>Si vous fermez la fenêtre maintenant, la modification sera perdue.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>&amp;Garder la fenêtre ouverte</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>&amp;Fermer et abandonner la modification</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>«&#xa0;%1&#xa0;»&#xa0;: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>Des modifications n’ont pas pu être enregistrées dans ces fichiers&#xa0;:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>Si vous fermez la fenêtre maintenant, les modifications seront perdues.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>&amp;Fermer et abandonner les modifications</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>Chemin du fichier</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>Le fichier à garder synchronisé avec le texte ci-dessous. Son texte est rechargé chaque fois que sa taille change.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>Texte du fichier</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>Le texte du fichier indiqué ci-dessus. Chaque modification est écrite aussitôt dans le fichier.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>Modification non enregistrée dans «&#xa0;%1&#xa0;»&#xa0;: %2. Sablewick la conserve et réessaie toutes les secondes.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>Impossible d’afficher «&#xa0;%1&#xa0;»&#xa0;: %2. Le fichier reste tel quel.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>il contient %1, plus que la mémoire dont Sablewick peut disposer maintenant (%2)</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>il contient %1, plus que ce que Sablewick peut afficher (%2)</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>ce n’est pas un fichier ordinaire mais un périphérique, une FIFO ou un socket</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>le système produit son texte au moment de la lecture et ne lui donne aucune taille</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>Les fichiers cachés ne sont ni chargés ni écrits</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>Le fichier n’a cessé de changer pendant l’écriture</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>Le texte du fichier s’affiche d’abord, puis cette modification s’y ajoute</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>Sablewick se fermait avant que le fichier reçoive la modification</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Une modification que Sablewick n’a pas pu écrire avant de se fermer</translation>
    </message>
</context>
</TS>
