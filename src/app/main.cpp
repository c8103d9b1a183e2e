#include "platform/Application.h"
#include "viewer/Main.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TfMain fMain;
    fMain.show();
    return app.exec();
}
