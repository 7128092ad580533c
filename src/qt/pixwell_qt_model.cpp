// TPWQtStripModel: a strip's entries as a Qt list model, kept in step through the strip's events.
#include <QFileInfo>
#include <QMetaObject>
#include <QSize>

#include <algorithm>
#include <unordered_map>

#include "pw_qt_link_internal.h"
#include "qt/qt.h"

struct TPWQtStripModel::TThumb {
  const TPWImageInfo* Key;
  QImage Image;
};

TPWQtStripModel::TPWQtStripModel(TPixwellMView* MView, QObject* Parent) : QAbstractListModel(Parent) {
  if (!MView) return;
  // The handlers left on the strip reach the model only while it lives.
  auto alive = std::make_shared<TPWQtStripModel*>(this);
  fLink = std::make_unique<TPWQtControlLink>(MView, [this]() { StripGone(); });
  for (int i = 0; i < MView->ImageCount(); ++i) fKeys.push_back(MView->ImageInfo(i));
  // The strip raises OnCreateImage once the entry is in its list but before it is filled: the
  // row is announced then, and its values settle when the strip has filled it.
  PWQtChain(MView->OnCreateImage, [alive](TObject*, int idx) {
    if (*alive) (*alive)->Inserted(idx);
  });
  PWQtChain(MView->OnDestroyImage, [alive](TObject*, int idx) {
    if (*alive) (*alive)->Removed(idx);
  });
  PWQtChain(MView->OnImageAdded, [alive](TObject*, int idx) {
    if (*alive) (*alive)->Changed(idx);
  });
  PWQtChain(MView->OnImageLoaded, [alive](TObject*, int idx) {
    if (*alive) (*alive)->Changed(idx);
  });
  PWQtChain(MView->OnChanged, [alive](TObject*) {
    if (*alive) (*alive)->ResyncLater();
  });
  fAlive = alive;
}

TPWQtStripModel::~TPWQtStripModel() {
  if (fAlive) *fAlive = nullptr;
}

TPixwellMView* TPWQtStripModel::MView() const {
  // A strip being destroyed still tells of each entry it drops, but it is no longer a whole
  // TPixwellMView: the model ignores it from then on and empties itself when the link fires.
  TComponent* control = fLink ? fLink->Control() : nullptr;
  if (!control || (control->ComponentState() & csDestroying)) return nullptr;
  return static_cast<TPixwellMView*>(control);
}

void TPWQtStripModel::SetThumbnailCacheSize(int Value) {
  fCacheSize = std::max(1, Value);
  if (static_cast<int>(fThumbs.size()) > fCacheSize)
    fThumbs.erase(fThumbs.begin(), fThumbs.end() - fCacheSize);
}

int TPWQtStripModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(fKeys.size());
}

// The strip's index of the entry shown in Row: the same index except between the strip's change
// and the model's signal for it, when the entry is looked up (-1 once it is gone).
int TPWQtStripModel::StripIndex(int Row) const {
  TPixwellMView* strip = MView();
  if (!strip || Row < 0 || Row >= static_cast<int>(fKeys.size())) return -1;
  const TPWImageInfo* key = fKeys[Row];
  if (strip->ImageInfo(Row) == key) return Row;
  for (int i = 0; i < strip->ImageCount(); ++i)
    if (strip->ImageInfo(i) == key) return i;
  return -1;
}

QVariant TPWQtStripModel::data(const QModelIndex& Index, int Role) const {
  if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const int idx = StripIndex(Index.row());
  if (idx < 0) return {};
  TPixwellMView* strip = MView();
  const TPWImageInfo* key = fKeys[Index.row()];
  const bool placeholder = !strip->PWMBitmap()->HasPixels(idx);
  const QString path = QString::fromStdString(strip->ImageFileName(idx));
  const QString reason = placeholder ? QString::fromStdString(strip->ImageInfoText(idx)) : QString();
  switch (Role) {
    case Qt::DisplayRole:
      return QFileInfo(path).fileName();
    case Qt::ToolTipRole:
      return reason.isEmpty() ? path : path + QLatin1Char('\n') + reason;
    case FileNameRole:
      return path;
    case OriginalSizeRole:
      return QSize(strip->ImageOriginalWidth(idx), strip->ImageOriginalHeight(idx));
    case FailureReasonRole:
      return reason;
    case PlaceholderRole:
      return placeholder;
    case Qt::DecorationRole: {
      if (placeholder) return {};
      const auto hit = std::find_if(fThumbs.begin(), fThumbs.end(), [key](const TThumb& t) { return t.Key == key; });
      if (hit != fThumbs.end()) {
        // Most recently used last: a view scrolling back and forth keeps its rows cached.
        std::rotate(hit, hit + 1, fThumbs.end());
        return fThumbs.back().Image;
      }
      TPWBitmap copy;
      if (!strip->PWMBitmap()->CopyToBitmap(idx, &copy)) return {};
      QImage image = PWQtCopyBitmap(&copy);
      if (image.isNull()) return {};
      if (static_cast<int>(fThumbs.size()) >= fCacheSize) fThumbs.erase(fThumbs.begin());
      fThumbs.push_back({key, image});
      return image;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> TPWQtStripModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(FileNameRole, "fileName");
  names.insert(OriginalSizeRole, "originalSize");
  names.insert(FailureReasonRole, "failureReason");
  names.insert(PlaceholderRole, "placeholder");
  return names;
}

void TPWQtStripModel::EntryChanged(int Row) {
  if (Row < 0 || Row >= static_cast<int>(fKeys.size())) return;
  DropThumb(fKeys[Row]);
  const QModelIndex at = index(Row);
  emit dataChanged(at, at);
}

void TPWQtStripModel::Inserted(int Idx) {
  TPixwellMView* strip = MView();
  if (!strip || Idx < 0 || Idx > static_cast<int>(fKeys.size())) return Resync();
  beginInsertRows(QModelIndex(), Idx, Idx);
  fKeys.insert(fKeys.begin() + Idx, strip->ImageInfo(Idx));
  endInsertRows();
  // The strip's own appends set the name, the picture and the sizes after this event, and the
  // loader sets them after the append returns: the row is told again from the event loop.
  fPending.emplace_back(fKeys[Idx], Idx);
  if (!fSettlePosted) {
    fSettlePosted = true;
    QMetaObject::invokeMethod(this, [this]() { Settle(); }, Qt::QueuedConnection);
  }
}

void TPWQtStripModel::Settle() {
  fSettlePosted = false;
  std::vector<std::pair<const TPWImageInfo*, int>> pending;
  pending.swap(fPending);
  int first = -1, last = -1;
  // Rows by entry, made once for the entries an insertion or removal moved since.
  std::unordered_map<const TPWImageInfo*, int> rows;
  for (const auto& [key, added] : pending) {
    // Appends keep the row they got.
    int row = added;
    if (row >= static_cast<int>(fKeys.size()) || fKeys[row] != key) {
      if (rows.empty())
        for (int r = 0; r < static_cast<int>(fKeys.size()); ++r) rows.emplace(fKeys[r], r);
      const auto at = rows.find(key);
      if (at == rows.end()) continue;  // removed since
      row = at->second;
    }
    DropThumb(key);
    first = first < 0 ? row : std::min(first, row);
    last = std::max(last, row);
  }
  if (first >= 0) emit dataChanged(index(first), index(last));
}

void TPWQtStripModel::Removed(int Idx) {
  TPixwellMView* strip = MView();
  if (!strip) return;
  // The strip tells of the removal while the entry is still in its list.
  const TPWImageInfo* key = strip->ImageInfo(Idx);
  if (!key) return;
  // The row is the entry's index unless the rows are behind the strip (a move not yet told).
  int row = Idx;
  if (row >= static_cast<int>(fKeys.size()) || fKeys[row] != key) {
    const auto at = std::find(fKeys.begin(), fKeys.end(), key);
    if (at == fKeys.end()) return;
    row = static_cast<int>(at - fKeys.begin());
  }
  beginRemoveRows(QModelIndex(), row, row);
  fKeys.erase(fKeys.begin() + row);
  DropThumb(key);
  // A pending entry removed is not found when the rows settle.
  endRemoveRows();
}

void TPWQtStripModel::Changed(int Idx) {
  TPixwellMView* strip = MView();
  if (!strip || Idx < 0 || Idx >= static_cast<int>(fKeys.size()) || fKeys[Idx] != strip->ImageInfo(Idx))
    return Resync();
  EntryChanged(Idx);
}

// After any change of the list, once control is back in the event loop: comparing every row
// after each of a million appends would cost more than the appends. Until then data() finds an
// entry that moved by looking it up.
void TPWQtStripModel::ResyncLater() {
  if (fResyncPosted) return;
  fResyncPosted = true;
  QMetaObject::invokeMethod(
      this,
      [this]() {
        fResyncPosted = false;
        Resync();
      },
      Qt::QueuedConnection);
}

// Moves, swaps and whatever else the strip did without an entry's own event reset the model,
// so that its rows never name entries in another order.
void TPWQtStripModel::Resync() {
  TPixwellMView* strip = MView();
  const int n = strip ? strip->ImageCount() : 0;
  bool same = n == static_cast<int>(fKeys.size());
  for (int i = 0; same && i < n; ++i) same = fKeys[i] == strip->ImageInfo(i);
  if (same) return;
  beginResetModel();
  fKeys.clear();
  for (int i = 0; i < n; ++i) fKeys.push_back(strip->ImageInfo(i));
  fThumbs.clear();
  fPending.clear();
  endResetModel();
}

void TPWQtStripModel::DropThumb(const TPWImageInfo* Key) {
  std::erase_if(fThumbs, [Key](const TThumb& t) { return t.Key == Key; });
}

void TPWQtStripModel::StripGone() {
  beginResetModel();
  fKeys.clear();
  fThumbs.clear();
  fPending.clear();
  endResetModel();
  emit controlDestroyed();
}
