#pragma once

#include <QJSEngine>
#include <QPointer>
#include <QtGlobal>

namespace kepto {

// The C++-owned object a QML singleton type hands out. Start-up (or a test)
// provides the instance before the first engine resolves the singleton.
// The singleton type must not be default-constructible: Qt 6.4 prefers a
// default constructor to create() and would make an instance of its own.
template <typename T>
class QmlInstance {
public:
    static void provide(T* instance) { s_instance = instance; }
    static T* current() { return s_instance.data(); }

    static T* create(QJSEngine* engine)
    {
        T* instance = s_instance.data();
        if (!instance)
            qFatal("%s is used from QML before it was provided", T::staticMetaObject.className());
        // The engine must never delete what C++ owns.
        engine->setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }

private:
    static inline QPointer<T> s_instance;
};

} // namespace kepto
