import QtQuick
import Kepto

// Placeholder until this screen is built.
PlaceholderScreen {}
