// The display-mode catalogue, built at creation: the mode table and ListBox1 (the largest
// entry of the table on top), with no display object kept afterwards. The modes are those of the
// output that shows the main window; the catalogue is built again when that changes.
#include "Application.h"
#include "ModeTable.h"
#include "Unit1.h"

#include <array>

namespace {
constexpr int kCatalogueCheckMs = 200;  // after a move, once the window rests

struct SavedTable {
    std::array<std::int16_t, kModeTableSize> width{};
    std::array<std::int16_t, kModeTableSize> height{};
    std::array<std::int16_t, kModeTableSize> bitCount{};
    std::int16_t count = 0;

    static SavedTable take() {
        SavedTable table;
        std::copy(std::begin(ModeWidth), std::end(ModeWidth), table.width.begin());
        std::copy(std::begin(ModeHeight), std::end(ModeHeight), table.height.begin());
        std::copy(std::begin(ModeBitCount), std::end(ModeBitCount), table.bitCount.begin());
        table.count = ModeCount;
        return table;
    }
    void putBack() const {
        std::copy(width.begin(), width.end(), std::begin(ModeWidth));
        std::copy(height.begin(), height.end(), std::begin(ModeHeight));
        std::copy(bitCount.begin(), bitCount.end(), std::begin(ModeBitCount));
        ModeCount = count;
    }
    bool operator==(const SavedTable&) const = default;
};
}  // namespace

void TfrmMain::BuildModeCatalogue() {
    ClearModeTable();
    if (DirectDrawCreate(nullptr, &FDirectDraw, nullptr) != DD_OK) {
        FDirectDraw = nullptr;
        Application->Halt(1);
    }
    // The modes of the output that shows this window (before it is shown: the primary output).
    FDirectDraw->SetCooperativeLevel(this, DDSCL_NORMAL);
    if (FDirectDraw->EnumDisplayModes(0, nullptr, nullptr, EnumModesCallback) != DD_OK) {
        FDirectDraw->Release();
        FDirectDraw = nullptr;
        Application->Halt(1);
    }
    for (int i = 0; i < ModeCount; ++i) ListBox1->insertItem(0, ModeLineText(i));
    FDirectDraw->Release();
    FDirectDraw = nullptr;
}

void TfrmMain::RefreshModeCatalogue() {
    if (FPlaying || FDirectDraw != nullptr) return;
    const SavedTable before = SavedTable::take();
    IDirectDraw* directDraw = nullptr;
    if (DirectDrawCreate(nullptr, &directDraw, nullptr) != DD_OK) return;
    directDraw->SetCooperativeLevel(this, DDSCL_NORMAL);
    ClearModeTable();
    const HRESULT listed = directDraw->EnumDisplayModes(0, nullptr, nullptr, EnumModesCallback);
    directDraw->Release();
    // A display that cannot list its modes now keeps the list it had.
    if (listed != DD_OK || SavedTable::take() == before) {
        before.putBack();
        return;
    }
    const int line = ListBoxItemIndex(ListBox1);
    const QString selected = line >= 0 ? ListBox1->item(line)->text() : QString();
    ListBox1->clear();
    for (int i = 0; i < ModeCount; ++i) ListBox1->insertItem(0, ModeLineText(i));
    const auto kept = selected.isEmpty() ? QList<QListWidgetItem*>() : ListBox1->findItems(selected, Qt::MatchExactly);
    if (!kept.isEmpty()) ListBox1->setCurrentItem(kept.front());
}

void TfrmMain::DisplayChanged() try {
    if (FPlaying) {
        if (FDirectDraw != nullptr && FDirectDraw->TestCooperativeLevel() == DDERR_WRONGMODE) StopPlayback();
        return;
    }
    RefreshModeCatalogue();
} catch (...) {
    Application->HandleException(this);
}

void TfrmMain::watchDisplay() {
    displayChanges_ = WatchDisplayChanges([this] { DisplayChanged(); });
    catalogueCheck_.setSingleShot(true);
    catalogueCheck_.setInterval(kCatalogueCheckMs);
    QObject::connect(&catalogueCheck_, &QTimer::timeout, this, [this] {
        if (!FPlaying) DisplayChanged();
    });
}
