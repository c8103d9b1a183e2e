#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// Makes the resources of resources.qrc available; safe to call more than once.
void InitResources();

// A button glyph by its resource name ("PREVFISH", ...): the 16-colour bitmap with the
// colour of its bottom-left pixel made transparent. A null image when there is none.
QImage GlyphImage(const QString &name);
QIcon Glyph(const QString &name);
