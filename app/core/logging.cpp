#include "core/logging.h"

// Critical only by default: a user's terminal stays quiet unless asked.
Q_LOGGING_CATEGORY(lcHome, "kepto.home", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcItem, "kepto.item", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSearch, "kepto.search", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcSettings, "kepto.settings", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcHotkeys, "kepto.hotkeys", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcImport, "kepto.import", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcInstance, "kepto.instance", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcLaunch, "kepto.launch", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcClipboard, "kepto.clipboard", QtCriticalMsg)
