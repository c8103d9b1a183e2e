// Writes the program icon as PNG files for the desktop: makeicon DIR SIZE...
// (DIR/SIZExSIZE/apps/varlune.png, the icon theme's layout).
#include "ProgramIcon.h"

#include <QDir>
#include <QString>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: makeicon DIR SIZE...\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        const QString sub = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (size < 8 || !QDir().mkpath(sub) || !ProgramIconImage(size).save(sub + QStringLiteral("/varlune.png"))) {
            std::fprintf(stderr, "makeicon: cannot write the %s pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
