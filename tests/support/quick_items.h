#pragma once

#include <QQuickItem>
#include <QString>

namespace kepto::test {

// The first item named `name` in the item tree below `root` (delegates of
// views have no QObject parent, so findChild does not see them).
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace kepto::test
