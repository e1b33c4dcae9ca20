<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>FileSlot</name>
    <message>
        <source>Not a regular file</source>
        <translation>Não é um arquivo comum</translation>
    </message>
</context>
<context>
    <name>LoadProgress</name>
    <message>
        <source>Loading the file</source>
        <translation>Carregando o arquivo</translation>
    </message>
    <message>
        <source>%1% of the file&apos;s text is in the box below. The box takes input again once all of it is there.</source>
        <translation>%1% do texto do arquivo está na caixa abaixo. A caixa volta a aceitar digitação quando todo o texto estiver lá.</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Path of a text file</source>
        <translation>Caminho de um arquivo de texto</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>The last edit could not be saved to “%1”: %2.</source>
        <translation>Não foi possível salvar a última edição em “%1”: %2.</translation>
    </message>
    <message>
        <source>If you close the window now, the edit is lost.</source>
        <translation>Se você fechar a janela agora, a edição será perdida.</translation>
    </message>
    <message>
        <source>&amp;Keep Window Open</source>
        <translation>&amp;Manter a janela aberta</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edit</source>
        <translation>&amp;Fechar e descartar a edição</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>“%1”: %2</translation>
    </message>
    <message>
        <source>Edits could not be saved to these files:</source>
        <translation>Não foi possível salvar as edições nestes arquivos:</translation>
    </message>
    <message>
        <source>If you close the window now, the edits are lost.</source>
        <translation>Se você fechar a janela agora, as edições serão perdidas.</translation>
    </message>
    <message>
        <source>&amp;Close and Drop the Edits</source>
        <translation>&amp;Fechar e descartar as edições</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>File path</source>
        <translation>Caminho do arquivo</translation>
    </message>
    <message>
        <source>The file to keep in step with the text below. Its text is loaded whenever its size changes.</source>
        <translation>O arquivo a manter sincronizado com o texto abaixo. Seu texto é recarregado sempre que o tamanho dele muda.</translation>
    </message>
    <message>
        <source>File text</source>
        <translation>Texto do arquivo</translation>
    </message>
    <message>
        <source>The text of the file named above. Every change is written to the file at once.</source>
        <translation>O texto do arquivo indicado acima. Cada alteração é gravada no arquivo na mesma hora.</translation>
    </message>
</context>
<context>
    <name>QPlainTextEdit</name>
    <message>
        <source>Not saved to “%1”: %2. Sablewick keeps the edit and tries again every second.</source>
        <translation>A edição não foi salva em “%1”: %2. O Sablewick a mantém e tenta de novo a cada segundo.</translation>
    </message>
    <message>
        <source>Cannot show “%1”: %2. The file is left as it is.</source>
        <translation>Não é possível mostrar “%1”: %2. O arquivo fica como está.</translation>
    </message>
</context>
<context>
    <name>Reload</name>
    <message>
        <source>it holds %1, more than the memory Sablewick can have now (%2)</source>
        <translation>ele tem %1, mais do que a memória que o Sablewick pode usar agora (%2)</translation>
    </message>
    <message>
        <source>it holds %1, more than Sablewick can show (%2)</source>
        <translation>ele tem %1, mais do que o Sablewick pode mostrar (%2)</translation>
    </message>
    <message>
        <source>it is not a regular file but a device, a FIFO or a socket</source>
        <translation>não é um arquivo comum, mas um dispositivo, uma FIFO ou um socket</translation>
    </message>
    <message>
        <source>the system makes its text as it is read, and gives it no size</source>
        <translation>o sistema gera o texto no momento da leitura e não lhe dá tamanho</translation>
    </message>
</context>
<context>
    <name>Save</name>
    <message>
        <source>Hidden files are neither loaded nor written</source>
        <translation>Arquivos ocultos não são carregados nem gravados</translation>
    </message>
    <message>
        <source>The file kept changing while it was being written</source>
        <translation>O arquivo não parou de mudar durante a gravação</translation>
    </message>
    <message>
        <source>The file&apos;s text is shown first; this edit joins it then</source>
        <translation>Primeiro é exibido o texto do arquivo, depois esta edição se junta a ele</translation>
    </message>
    <message>
        <source>Sablewick was ending before the file took the edit</source>
        <translation>O Sablewick estava sendo encerrado antes de o arquivo receber a edição</translation>
    </message>
    <message>
        <source>An edit Sablewick could not write before it ended</source>
        <translation>Uma edição que o Sablewick não conseguiu gravar antes de ser encerrado</translation>
    </message>
</context>
</TS>
