#pragma once
// Writes all of the user's collections and items to a file, in one of three formats.

#include "models/collection.h"
#include "models/item.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kepto {

class SupabaseService;

enum class ExportFormat { Html, Json, Csv };

// "html", "json" or "csv"; none for anything else.
std::optional<ExportFormat> exportFormatNamed(const QString& name);
// The usual file name ending for the format (".html"...).
QString exportSuffix(ExportFormat format);

struct ExportBackend {
    std::function<QCoro::Task<QList<Collection>>()> listCollections;
    std::function<QCoro::Task<QList<Item>>(QString collectionId)> listItems;

    static ExportBackend over(SupabaseService& supabase);
};

struct ExportResult {
    int collections = 0;
    int items = 0;
};

// Reads every collection the user can see (shared ones included) and its items, then writes the file
// atomically (nothing is left half-written). `progress` hears (collections read, collections in all).
// The writing runs off the interface thread. StateError with a Korean message when the file cannot be
// written.
QCoro::Task<ExportResult> exportArchive(ExportBackend backend, ExportFormat format, QString path,
                                        std::function<void(int, int)> progress = {});

}  // namespace kepto
