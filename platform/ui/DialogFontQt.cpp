#include "platform/ui/DialogFontQt.h"

#include "platform/ui/DialogUnits.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

namespace plat {

namespace {

// The family the desktop's configuration names for "sans-serif". Qt resolves the generic
// name only when it stands alone, so it is looked up once and then listed by its real name
// ahead of the Japanese fallback.
//
// Its condensed face is preferred where the desktop has one: the templates were laid out
// for dialog fonts whose 8-point units are narrower than their 9-point units (the control
// panels, in 8-point units, fit inside the main windows, in 9-point units). The common
// desktop faces measure the same average width at both sizes, which would push each panel
// out past its window's right edge; their condensed faces keep the proportions.
QString desktopSansSerifFamily()
{
    static const QString family = [] {
        QFont probe(QStringLiteral("sans-serif"));
        probe.setStyleHint(QFont::SansSerif);
        const QString sans = QFontInfo(probe).family();
        const QString condensed = sans + QStringLiteral(" Condensed");
        return QFontDatabase::hasFamily(condensed) ? condensed : sans;
    }();
    return family;
}

} // namespace

int PixelSizeForPoints(int pointSize)
{
    return MulDiv(pointSize > 0 ? pointSize : 8, 96, 72);
}

QFont QFontForDialog(const DialogFont& font)
{
    QFont qfont;
    QStringList families;
    const QString sans = desktopSansSerifFamily();
    if (!sans.isEmpty())
        families << sans;
    families << QStringLiteral("IPAGothic") << QStringLiteral("IPAPGothic");
    qfont.setFamilies(families);
    qfont.setStyleHint(QFont::SansSerif);
    qfont.setPixelSize(PixelSizeForPoints(font.pointSize));
    return qfont;
}

} // namespace plat
