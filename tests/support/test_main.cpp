#include <QCoreApplication>

#include <gmock/gmock.h>

// Tests run coroutines and network replies on a real Qt event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
