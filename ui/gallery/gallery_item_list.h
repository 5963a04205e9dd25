#pragma once

// The grid's rows as a Qt list model, one row per theme id. A new list reaches the views as row
// moves, inserts, removals and data changes, never as a reset: cards that stay keep their hover
// and the grid its scroll position.

#include <QAbstractListModel>

#include <vector>

#include "ui/gallery/gallery_item.h"

namespace zorvik {

class GalleryItemList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, ClassicRole, CollectionRole, LightRole };

    explicit GalleryItemList(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<GalleryItem>& items() const { return rows_; }
    // Turns the rows into `items` (ids unique) by removals, moves, inserts and data changes.
    void setItems(const std::vector<GalleryItem>& items);

private:
    std::vector<GalleryItem> rows_;
};

}  // namespace zorvik
