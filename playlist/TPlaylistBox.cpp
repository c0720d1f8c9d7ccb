/*
 * Shows the playlist in a single-selection list view. PlaylistModel keeps every item's bytes in
 * one buffer and a span per row. TPlaylistBox changes that buffer and those spans directly,
 * wrapping each change in the model's insert, remove or reset signals so the view stays in step.
 * Append reserves room before it inserts, and Replace checks every item before it builds new
 * contents. Exchange and Delete touch only the spans, leaving the bytes in the buffer. Drawing
 * decodes at most kShownBytes of an item.
 */
#include "TPlaylistBox.h"

#include "Dialogs.h"
#include "Exception.h"

#include <QKeyEvent>

#include <algorithm>
#include <new>

int PlaylistModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so any valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(spans.size());
}

QVariant PlaylistModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (!index.isValid() || index.row() >= rowCount()) return {};
    QByteArrayView bytes = view(index.row());
    // A long item is shown cut short at a character's start: shaping the text of a 10 MB
    // item would hold the window up for seconds at each drawing. The item stays as it is.
    const bool cut = bytes.size() > kShownBytes;
    if (cut) {
        qsizetype end = kShownBytes;
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        bytes.truncate(end);
    }
    QString text = DisplayText(std::string(bytes.data(), static_cast<std::size_t>(bytes.size())));
    if (cut) text += QChar(0x2026);
    return text;
}

TPlaylistBox::TPlaylistBox(QWidget* parent) : QListView(parent), model_(new PlaylistModel(this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

int TPlaylistBox::ItemIndex() const {
    const QModelIndex current = currentIndex();
    // A current row that is not selected counts as no selection.
    return current.isValid() && selectionModel()->isSelected(current) ? current.row() : -1;
}

void TPlaylistBox::SetItemIndex(int index) {
    // -1, or any index past the end, clears the selection.
    if (index < 0 || index >= Count()) {
        selectionModel()->clear();
        return;
    }
    const QModelIndex target = model_->index(index);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

std::vector<QByteArray> TPlaylistBox::Items() const {
    std::vector<QByteArray> items;
    items.reserve(model_->spans.size());
    for (int i = 0; i < Count(); ++i) items.push_back(Item(i));
    return items;
}

std::vector<QByteArrayView> TPlaylistBox::ItemViews() const {
    std::vector<QByteArrayView> views;
    views.reserve(model_->spans.size());
    for (int i = 0; i < Count(); ++i) views.push_back(ItemView(i));
    return views;
}

void TPlaylistBox::Append(const QByteArray& item) {
    // The check comes before any change, so a refused item leaves the list as it was.
    if (!ListCanHold(item)) throw Exception(UnlistableItemsMessage({item}).toStdString());
    auto& store = model_->store;
    auto& spans = model_->spans;
    // Room first, so that a failure leaves the list and the view as they were. Both grow by
    // doubling: a long run of appends copies each byte a few times at most.
    try {
        // Span capacity starts at 16 and then doubles; a failed reserve throws std::bad_alloc,
        // which is caught below.
        if (spans.size() == spans.capacity()) spans.reserve(std::max<std::size_t>(16, spans.size() * 2));
        const qsizetype needed = store.size() + item.size();
        if (needed > store.capacity()) store.reserve(std::max(needed, store.size() * 2));
    } catch (const std::bad_alloc&) {
        throw Exception("行を挿入できません");
    }
    const int row = Count();
    model_->beginInsertRows(QModelIndex(), row, row);
    // The span's offset is the buffer size before the append, so it points at the bytes added
    // next.
    spans.push_back({store.size(), item.size()});
    store.append(item);
    model_->endInsertRows();
}

std::vector<QByteArray> TPlaylistBox::AppendItems(const std::vector<QByteArray>& items) {
    std::vector<QByteArray> refused;
    for (const QByteArray& item : items) {
        if (ListCanHold(item)) {
            Append(item);
        } else {
            refused.push_back(item);
        }
    }
    return refused;
}

void TPlaylistBox::Replace(const std::vector<QByteArray>& items) {
    std::vector<QByteArray> refused;
    for (const QByteArray& item : items)
        if (!ListCanHold(item)) refused.push_back(item);
    if (!refused.empty()) throw Exception(UnlistableItemsMessage(refused).toStdString());
    ListFileContents contents;
    qsizetype size = 0;
    for (const QByteArray& item : items) size += item.size();
    contents.text.reserve(size);
    contents.lines.reserve(items.size());
    for (const QByteArray& item : items) {
        // Offsets are running totals: the items "ab" and "c" get spans (0,2) and (2,1).
        contents.lines.push_back({contents.text.size(), item.size()});
        contents.text.append(item);
    }
    ReplaceWithFile(std::move(contents));
}

void TPlaylistBox::ReplaceWithFile(ListFileContents file) {
    model_->beginResetModel();
    model_->store = std::move(file.text);
    model_->spans = std::move(file.lines);
    model_->endResetModel();
    // The reset drops the rows, so the selection is cleared.
    selectionModel()->clear();
}

void TPlaylistBox::Exchange(int a, int b) {
    // at() throws std::out_of_range for a bad index. Only the spans trade places, and every row
    // from the lower index to the higher is redrawn.
    std::swap(model_->spans.at(static_cast<std::size_t>(a)), model_->spans.at(static_cast<std::size_t>(b)));
    emit model_->dataChanged(model_->index(std::min(a, b)), model_->index(std::max(a, b)));
}

void TPlaylistBox::Delete(int index) {
    model_->beginRemoveRows(QModelIndex(), index, index);
    // Only the span goes; its bytes stay in the buffer until the next replace.
    model_->spans.erase(model_->spans.begin() + index);
    model_->endRemoveRows();
    selectionModel()->clear();
}

void TPlaylistBox::Clear() { ReplaceWithFile({}); }

void TPlaylistBox::keyPressEvent(QKeyEvent* event) {
    // The callback gets every key, not only Delete, and runs before the default handling, so arrow
    // keys still move the selection.
    if (onDeleteKey) onDeleteKey(event->key(), event->modifiers());
    QListView::keyPressEvent(event);
}
