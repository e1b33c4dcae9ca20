#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// The words the window shows in the user's language: the program's own
// strings from `folder` (sablewick_<language>.qm) and Qt's own, which
// name the entries of the boxes' context menus and the buttons of the close
// question, from Qt's translations folder (qtbase_<language>.qm). Both are
// installed in the application for as long as this lives, and must be before
// the window is made, which reads them as it sets its texts. A language
// either has no translation for stays English, without a warning: that is
// what an English desktop gets too.
class Translations
{
public:
    Translations(const QLocale &locale, const QString &folder);
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

private:
    // Declared before the program's own so that it is installed first: the
    // last one installed is asked first.
    QTranslator m_qt;
    QTranslator m_program;
};

// Where the program's translations are: build/translations beside the
// program in a build tree, else the package's data folder
// (/usr/share/sablewick/translations for /usr/bin/sablewick).
QString programTranslationsFolder();
