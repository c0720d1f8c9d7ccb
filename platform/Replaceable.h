// The one way a layer lets tests stand in for its real backend. The layer declares the
// stand-in's type and a setter next to its operations:
//     using DirectDrawFactory = std::function<HRESULT(IDirectDraw**)>;
//     void SetDirectDrawFactory(DirectDrawFactory factory);
// keeps it in a Replaceable, and serves from the stand-in while one is installed:
//     if (const auto* standIn = directDrawFactory.standIn()) return (*standIn)(directDraw);
// An empty function puts the real backend back. Tests install stand-ins from their own code;
// the program never reads a setting or an environment variable to choose one.
#pragma once

#include <utility>

template <class Function>
class Replaceable {
public:
    void replace(Function standIn) { standIn_ = std::move(standIn); }
    // The installed stand-in, or null while the real backend serves.
    const Function* standIn() const { return standIn_ ? &standIn_ : nullptr; }

private:
    Function standIn_;
};
