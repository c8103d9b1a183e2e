#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// No C++ exception may cross a Qt frame (signal, slot, event handler, notify): Qt does
// not unwind through its own frames. Every connect and On... handler we install runs its
// body through one of these, which hands an escaping exception to the error report.

// Runs f and reports an escaping exception; true when f returned normally.
bool RunGuarded(void (*body)(void *), void *context) noexcept;

template <class F> bool Guard(F &&f) noexcept
{
    return RunGuarded([](void *c) { (*static_cast<std::remove_reference_t<F> *>(c))(); }, &f);
}

namespace GuardDetail {
// A slot may take fewer arguments than its signal gives: all of them, or none.
template <class F, class... A> void CallWith(F &f, A &&...args)
{
    if constexpr (std::is_invocable_v<F &, A...>)
        std::invoke(f, std::forward<A>(args)...);
    else {
        static_assert(std::is_invocable_v<F &>, "the handler takes neither these arguments nor none");
        std::invoke(f);
    }
}
} // namespace GuardDetail

// Wraps a callable for connect() or an On... member: same arguments (or none of them),
// exceptions reported.
template <class F> auto Guarded(F f)
{
    return [f = std::move(f)](auto &&...args) mutable noexcept -> void {
        Guard([&] { GuardDetail::CallWith(f, std::forward<decltype(args)>(args)...); });
    };
}

// A member function of obj as a guarded handler: connect(b, &QPushButton::clicked, this,
// Guarded(this, &TfrmLog::bbtnFileClick)).
template <class T, class M> auto Guarded(T *obj, M method)
{
    // The return type keeps the call testable, so the handler takes the signal's
    // arguments when the method does and none otherwise.
    return Guarded(
        [obj, method](auto &&...args) -> decltype(std::invoke(method, obj, std::forward<decltype(args)>(args)...)) {
            return std::invoke(method, obj, std::forward<decltype(args)>(args)...);
        });
}
