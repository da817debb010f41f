#include "interchange/export_file.h"

#include <nlohmann/json.hpp>

namespace kepto::interchange {
namespace {

using Json = nlohmann::ordered_json;

const QString kLockedTitle = QStringLiteral("잠긴 항목");

QByteArray escapeHtml(const QString& text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

QByteArray seconds(const std::optional<QDateTime>& time)
{
    return time ? QByteArray::number(time->toSecsSinceEpoch()) : QByteArray();
}

QByteArray indent(int level) { return QByteArray(level * 4, ' '); }

Json text(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json time(const std::optional<QDateTime>& value)
{
    return value ? Json(value->toUTC().toString(Qt::ISODateWithMs).toStdString()) : Json(nullptr);
}

QByteArray csvField(const QString& value)
{
    QByteArray utf8 = value.toUtf8();
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        utf8.replace("\"", "\"\"");
        return '"' + utf8 + '"';
    }
    return utf8;
}

} // namespace

QByteArray writeBookmarkHtml(const QList<ExportCollection>& data)
{
    QByteArray out;
    out += "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
           "<!-- This is an automatically generated file.\n"
           "     It will be read and overwritten.\n"
           "     DO NOT EDIT! -->\n"
           "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
           "<TITLE>Bookmarks</TITLE>\n"
           "<H1>Bookmarks</H1>\n"
           "<DL><p>\n";
    for (const ExportCollection& entry : data) {
        const Collection& collection = entry.collection;
        out += indent(1) + "<DT><H3";
        if (const QByteArray added = seconds(collection.createdAt()); !added.isEmpty())
            out += " ADD_DATE=\"" + added + '"';
        out += '>' + escapeHtml(collection.name()) + "</H3>\n";
        out += indent(1) + "<DL><p>\n";
        for (const Item& item : entry.items) {
            out += indent(2) + "<DT><A HREF=\"" + escapeHtml(item.url()) + '"';
            if (item.isLocked()) {
                // The address only: the rest is sealed and never leaves decrypted.
                out += '>' + escapeHtml(kLockedTitle) + "</A>\n";
                continue;
            }
            if (const QByteArray added = seconds(item.createdAt()); !added.isEmpty())
                out += " ADD_DATE=\"" + added + '"';
            if (!item.tags().isEmpty())
                out += " TAGS=\"" + escapeHtml(item.tags().join(u',')) + '"';
            const QString title = item.title() && !item.title()->isEmpty() ? *item.title() : item.url();
            out += '>' + escapeHtml(title) + "</A>\n";
            if (item.note() && !item.note()->isEmpty())
                out += indent(2) + "<DD>" + escapeHtml(*item.note()) + '\n';
        }
        out += indent(1) + "</DL><p>\n";
    }
    out += "</DL><p>\n";
    return out;
}

QByteArray writeKeptoJson(const QList<ExportCollection>& data, const QDateTime& exportedAt)
{
    Json collections = Json::array();
    for (const ExportCollection& entry : data) {
        const Collection& c = entry.collection;
        Json items = Json::array();
        for (const Item& item : entry.items) {
            Json tags = Json::array();
            for (const QString& tag : item.tags())
                tags.push_back(tag.toStdString());
            items.push_back(Json{
                {"id", item.id().toStdString()},
                {"url", item.url().toStdString()},
                {"title", text(item.title())},
                {"description", text(item.description())},
                {"thumbnail_url", text(item.thumbnailUrl())},
                {"site_name", text(item.siteName())},
                {"note", text(item.note())},
                {"highlights", item.highlights()},
                {"tags", tags},
                {"is_locked", item.isLocked()},
                {"encrypted_blob", text(item.encryptedBlob())},
                {"encryption_salt", text(item.encryptionSalt())},
                {"position", item.position()},
                {"created_at", time(item.createdAt())},
                {"updated_at", time(item.updatedAt())},
            });
        }
        collections.push_back(Json{
            {"id", c.id().toStdString()},
            {"name", c.name().toStdString()},
            {"icon", c.icon().toStdString()},
            {"color", c.color().toStdString()},
            {"is_shared", c.isShared()},
            {"is_locked", c.isLocked()},
            {"position", c.position()},
            {"created_at", time(c.createdAt())},
            {"updated_at", time(c.updatedAt())},
            {"items", std::move(items)},
        });
    }
    const Json root{
        {"format", "kepto"},
        {"version", 1},
        {"exported_at", time(exportedAt)},
        {"collections", std::move(collections)},
    };
    return QByteArray::fromStdString(root.dump(1, '\t', false, Json::error_handler_t::replace)) + '\n';
}

QByteArray writeCsv(const QList<ExportCollection>& data)
{
    // The byte order mark lets spreadsheet programs read the Korean text as UTF-8.
    QByteArray out = "\xEF\xBB\xBF" "collection,title,url,note,tags,created\r\n";
    for (const ExportCollection& entry : data) {
        const QByteArray collection = csvField(entry.collection.name());
        for (const Item& item : entry.items) {
            out += collection + ',';
            if (item.isLocked()) {
                out += csvField(kLockedTitle) + ',' + csvField(item.url()) + ",,,\r\n";
                continue;
            }
            out += csvField(item.title().value_or(QString())) + ',' + csvField(item.url()) + ','
                + csvField(item.note().value_or(QString())) + ',' + csvField(item.tags().join(u',')) + ','
                + (item.createdAt() ? item.createdAt()->toUTC().toString(Qt::ISODate).toUtf8() : QByteArray())
                + "\r\n";
        }
    }
    return out;
}

} // namespace kepto::interchange
