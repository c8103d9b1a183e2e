#include "Guard.h"

#include "Exception.h"
#include "Messages.h"

#include <exception>

namespace {
void Report(const QString &text) noexcept
{
    try {
        ShowErrorReport(text);
    } catch (...) {
        // A report that cannot be shown must not take the program down with it.
    }
}
} // namespace

bool RunGuarded(void (*body)(void *), void *context) noexcept
{
    try {
        body(context);
        return true;
    } catch (const Exception &e) {
        Report(e.Message());
    } catch (const std::exception &e) {
        Report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Report(QStringLiteral("Unknown error"));
    }
    return false;
}
