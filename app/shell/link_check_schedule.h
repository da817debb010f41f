#pragma once

#include "repositories/link_health_repository.h"
#include "usecases/link_checker.h"

#include <QNetworkAccessManager>
#include <QObject>

namespace kepto {

class Preferences;
class SupabaseService;

// Runs the link checker in the background while a user is signed in: a while after
// sign-in, then every few hours; stopped at sign-out. The settings switch is read
// before every round, so turning it off sends nothing more.
class LinkCheckSchedule : public QObject {
    Q_OBJECT
public:
    LinkCheckSchedule(SupabaseService& supabase, Preferences& preferences, QObject* parent = nullptr);
    ~LinkCheckSchedule() override;

    LinkChecker& checker() { return m_checker; }

private:
    void sessionChanged();

    SupabaseService* m_supabase;
    LinkHealthRepository m_repository;
    QNetworkAccessManager m_network;
    LinkChecker m_checker;
};

} // namespace kepto
