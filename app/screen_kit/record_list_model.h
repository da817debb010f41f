#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

#include <functional>

namespace kepto {

// What views see of every list of records: its count, and the id of a row.
class RecordListBase : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    virtual int count() const = 0;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    // The id of the entry at `row`; empty when out of range.
    Q_INVOKABLE virtual QString idAt(int row) const = 0;

signals:
    void countChanged();
};

// A list of records with an id (Item, Collection) as rows of a view. The list keeps the
// records and tells the view of each change; a model only says what each of its roles shows.
template <typename Record>
class RecordListModel : public RecordListBase {
public:
    using RecordListBase::RecordListBase;

    const QList<Record>& records() const { return m_records; }
    int count() const override { return int(m_records.size()); }
    QString idAt(int row) const override { return row >= 0 && row < count() ? m_records.at(row).id() : QString(); }
    // Row of the record with this id; -1 when it is not listed.
    int indexOf(const QString& id) const
    {
        for (qsizetype row = 0; row < m_records.size(); ++row) {
            if (m_records.at(row).id() == id)
                return int(row);
        }
        return -1;
    }

    // Replaces every entry; `alongside` changes what else the roles read, inside the same reset.
    void reset(QList<Record> records, const std::function<void()>& alongside = {})
    {
        const qsizetype before = m_records.size();
        beginResetModel();
        m_records = std::move(records);
        if (alongside)
            alongside();
        endResetModel();
        if (before != m_records.size())
            emit countChanged();
    }
    // Puts `record` before every other entry.
    void prepend(const Record& record)
    {
        beginInsertRows({}, 0, 0);
        m_records.prepend(record);
        endInsertRows();
        emit countChanged();
    }
    // Adds `records` after the last entry (the next page of a list).
    void append(QList<Record> records)
    {
        if (records.isEmpty())
            return;
        const int first = count();
        beginInsertRows({}, first, first + int(records.size()) - 1);
        m_records.append(std::move(records));
        endInsertRows();
        emit countChanged();
    }
    void remove(int row)
    {
        if (row < 0 || row >= count())
            return;
        beginRemoveRows({}, row, row);
        m_records.removeAt(row);
        endRemoveRows();
        emit countChanged();
    }

    QVariant data(const QModelIndex& index, int role) const final
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= count())
            return {};
        return value(m_records.at(index.row()), role);
    }

protected:
    // What `role` shows of `record`.
    virtual QVariant value(const Record& record, int role) const = 0;

private:
    QList<Record> m_records;
};

} // namespace kepto
