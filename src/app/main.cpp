#include "platform/Application.h"
#include "viewer/Main.h"

#include <QStringList>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // An optional log file: graph 1's dialog opens with it loaded.
    const QStringList args = app.arguments();
    const QString file = args.size() > 1 ? args.at(1) : QString();
    TfMain fMain;
    fMain.Start(file);
    fMain.show();
    return app.exec();
}
