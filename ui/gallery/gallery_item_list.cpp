/*
 * Keeps the grid's rows and turns them into a new list through row-level model signals. setItems
 * works in three passes. It removes rows whose id is gone, then walks the new list position by
 * position, moving an existing row up or inserting a new one, and finally reports rows whose
 * fields differ as dataChanged ranges. Rows match by id; equality of the whole item decides a data
 * change.
 */
#include "ui/gallery/gallery_item_list.h"

#include <unordered_set>

#include "base/display_text.h"

namespace zorvik {

int GalleryItemList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant GalleryItemList::data(const QModelIndex& index, int role) const {
    // Invalid or child indexes get an empty variant instead of indexing rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const GalleryItem& item = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case NameRole: return QString::fromStdString(displayText(item.name));  // the catalog's text
        case IdRole: return QString::fromStdString(item.id);
        case ClassicRole: return item.classic;
        case CollectionRole: return QString::fromUtf8(rawValue(item.collection));
        case LightRole: return QString::fromUtf8(rawValue(item.light));
        default: return {};
    }
}

QHash<int, QByteArray> GalleryItemList::roleNames() const {
    return {{IdRole, "themeId"}, {NameRole, "name"}, {ClassicRole, "classic"}, {CollectionRole, "collection"},
            {LightRole, "light"}};
}

void GalleryItemList::setItems(const std::vector<GalleryItem>& items) {
    std::unordered_set<std::string> wanted;
    wanted.reserve(items.size());
    for (const GalleryItem& item : items) wanted.insert(item.id);

    // Rows whose theme left the list go first, in runs from the end so earlier indexes hold.
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
        if (wanted.contains(rows_[static_cast<std::size_t>(last)].id)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !wanted.contains(rows_[static_cast<std::size_t>(first - 1)].id)) --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Then position by position: rows before `i` are final, so a changed row's index is final too.
    std::vector<int> changed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i);
        if (i < rows_.size() && rows_[i].id == items[i].id) {
            if (!(rows_[i] == items[i])) {
                rows_[i] = items[i];
                changed.push_back(row);
            }
            continue;
        }
        // Rows before i are final and ids are unique, so the id can only be found at a later row.
        std::size_t from = i + 1;
        while (from < rows_.size() && rows_[from].id != items[i].id) ++from;
        if (from < rows_.size()) {
            // The row moves upward (from > row), so Qt's destination index is simply `row`, and
            // the erase-then-insert below matches that move.
            beginMoveRows({}, static_cast<int>(from), static_cast<int>(from), {}, row);
            GalleryItem moved = std::move(rows_[from]);
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from));
            rows_.insert(rows_.begin() + row, std::move(moved));
            endMoveRows();
            if (!(rows_[i] == items[i])) {
                rows_[i] = items[i];
                changed.push_back(row);
            }
        } else {
            beginInsertRows({}, row, row);
            rows_.insert(rows_.begin() + row, items[i]);
            endInsertRows();
        }
    }

    // changed is ascending, so consecutive rows merge: rows 2,3,4,7 give two signals, 2..4 and
    // 7..7.
    for (std::size_t k = 0; k < changed.size();) {
        std::size_t end = k;
        while (end + 1 < changed.size() && changed[end + 1] == changed[end] + 1) ++end;
        Q_EMIT dataChanged(index(changed[k]), index(changed[end]));
        k = end + 1;
    }
}

}  // namespace zorvik
