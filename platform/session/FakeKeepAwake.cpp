/*
 * Stands in for the desktop in tests: each hold taken records its window and raises the session's
 * count, and destroying it lowers the count.
 */
#include "FakeKeepAwake.h"

namespace {
class FakeHold : public KeepAwake {
public:
    explicit FakeHold(FakeSession& session) : session_(session) { ++session_.held; }
    ~FakeHold() override { --session_.held; }

private:
    FakeSession& session_;
};
}  // namespace

void FakeSession::install() {
    SetKeepAwakeFactory([this](unsigned long window) -> std::unique_ptr<KeepAwake> {
        windows.push_back(window);
        return std::make_unique<FakeHold>(*this);
    });
}

void FakeSession::uninstall() { SetKeepAwakeFactory({}); }
