#pragma once

#include <QString>

namespace kepto {

// The one form of an address used to tell duplicates apart (import, export, save). The backend
// computes the same form for items.canonical_url; tests/fixtures/canonical_urls.tsv holds both to it.
QString canonicalUrl(const QString& url);

}  // namespace kepto
