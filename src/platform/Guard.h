#pragma once

#include <type_traits>
#include <utility>

// No C++ exception may cross a Qt frame (signal, slot, event handler, notify): Qt does
// not unwind through its own frames. Every connect and On... handler we install runs its
// body through one of these, which hands an escaping exception to the error report.

// Runs f and reports an escaping exception; true when f returned normally.
bool RunGuarded(void (*body)(void *), void *context) noexcept;

template <class F>
bool Guard(F &&f) noexcept
{
    return RunGuarded([](void *c) { (*static_cast<std::remove_reference_t<F> *>(c))(); }, &f);
}

// Wraps a callable for connect() or an On... member: same arguments, exceptions reported.
template <class F>
auto Guarded(F f)
{
    return [f = std::move(f)](auto &&...args) mutable noexcept {
        Guard([&] { f(std::forward<decltype(args)>(args)...); });
    };
}
