/*
 * Finds the catalogues for a locale and hands Qt just those that load, so a missing one changes
 * nothing.
 */
#include "window/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace {

void install(QTranslator &translator, const QLocale &locale, const QString &name, const QString &folder)
{
    // Tries less specific names too: for de_AT, qtbase_de.qm serves when qtbase_de_AT.qm is
    // absent.
    if (translator.load(locale, name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

Translations::Translations(const QLocale &locale, const QString &folder)
{
    install(m_qt, locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    install(m_program, locale, QStringLiteral("sablewick"), folder);
}

QString programTranslationsFolder()
{
    // applicationDirPath() needs the application object, so main() makes that first.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    QString inBuildTree = programFolder.filePath(QStringLiteral("translations"));
    if (QDir(inBuildTree).exists())
        return inBuildTree;
    return QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/sablewick/translations")));
}
