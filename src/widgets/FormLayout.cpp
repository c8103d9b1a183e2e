#include "FormLayout.h"

void PlaceControls(QWidget *form, std::span<const TControlPlace> places)
{
    for (const TControlPlace &p : places) {
        QWidget *w = form->findChild<QWidget *>(QLatin1String(p.Name));
        Q_ASSERT_X(w, "PlaceControls", p.Name);
        if (!w)
            continue;
        if (p.Width > 0) {
            w->setGeometry(p.Left, p.Top, p.Width, p.Height);
        } else {
            w->adjustSize();
            w->move(p.Left, p.Top);
        }
    }
}
