#include "Keychain.h"

#include "SecretServiceClient.h"
#include "SystemLog.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

Keychain &Keychain::instance()
{
    static Keychain keychain(QStringLiteral("Corvane"));
    return keychain;
}

namespace {
// The thread every Secret Service job of the process runs on. QtKeychain
// queues its jobs in one process-wide executor that is not thread-safe, so
// all jobs must start and finish on one thread, one request at a time (the
// nested event loop of a request must never pick up a second request).
struct WorkerThread {
    QMutex requestMutex;
    QThread thread;
    QObject *object = nullptr;

    WorkerThread()
    {
        thread.setObjectName(QStringLiteral("Keychain"));
        object = new QObject;
        object->moveToThread(&thread);
        thread.start();
    }
    ~WorkerThread()
    {
        thread.quit();
        thread.wait();
        delete object;
    }

    static WorkerThread &shared()
    {
        static WorkerThread worker;
        return worker;
    }
};
} // namespace

Keychain::Keychain(const QString &service) : serviceName(service) {}

QString Keychain::service() const { return serviceName; }

void Keychain::setTimeoutForTesting(int milliseconds) { timeoutMs = milliseconds; }

void Keychain::forgetMemoryForTesting()
{
    QMutexLocker locker(&memoryMutex);
    memoryOnly.clear();
}

bool Keychain::writeSecret(const QString &account, const QString &secret, QString *error, WhenRefused whenRefused)
{
    const Outcome outcome = run(Operation::Write, account, secret);
    QMutexLocker locker(&memoryMutex);
    if (outcome.ok) {
        memoryOnly.remove(account);
        if (error)
            error->clear();
        return true;
    }
    const bool kept = whenRefused == WhenRefused::KeepInMemory;
    if (kept)
        memoryOnly.insert(account, secret);
    locker.unlock();
    SystemLog::log(QStringLiteral("Keychain: the secret for %1 could not be stored in the Secret Service (%2)%3")
                       .arg(account, outcome.error,
                            kept ? QStringLiteral("; it is kept in memory for this run only") : QString()));
    if (error)
        *error = outcome.error;
    return false;
}

std::optional<QString> Keychain::readSecret(const QString &account, QString *error)
{
    if (error)
        error->clear();
    {
        QMutexLocker locker(&memoryMutex);
        auto it = memoryOnly.constFind(account);
        if (it != memoryOnly.constEnd())
            return it.value();
    }
    const Outcome outcome = run(Operation::Read, account, QString());
    if (outcome.ok)
        return outcome.secret;
    if (outcome.notFound)
        return std::nullopt;
    if (error)
        *error = outcome.error;
    return std::nullopt;
}

bool Keychain::deleteSecret(const QString &account, QString *error)
{
    const Outcome outcome = run(Operation::Delete, account, QString());
    QMutexLocker locker(&memoryMutex);
    if (outcome.ok || outcome.notFound) {
        memoryOnly.remove(account);
        if (error)
            error->clear();
        return true;
    }
    // The item may still be in the service; for this run it is gone.
    memoryOnly.insert(account, std::nullopt);
    locker.unlock();
    SystemLog::log(QStringLiteral("Keychain: the secret for %1 could not be deleted from the Secret Service (%2)")
                       .arg(account, outcome.error));
    if (error)
        *error = outcome.error;
    return false;
}

QHash<QString, std::optional<QString>> Keychain::readSecrets(const QStringList &accounts)
{
    QHash<QString, std::optional<QString>> answers;
    QStringList asked;
    {
        QMutexLocker locker(&memoryMutex);
        for (const QString &account : accounts) {
            auto it = memoryOnly.constFind(account);
            if (it != memoryOnly.constEnd())
                answers.insert(account, it.value());
            else
                asked << account;
        }
    }
    if (asked.isEmpty())
        return answers;
    const SecretServiceClient::Batch batch = SecretServiceClient::readAll(serviceName, timeoutMs);
    QMutexLocker locker(&memoryMutex);
    for (const QString &account : asked) {
        if (batch.ambiguous.contains(account) || memoryOnly.contains(account))
            continue; // an ambiguous item, or a write refused meanwhile: read on its own
        const auto it = batch.secrets.constFind(account);
        if (it != batch.secrets.constEnd())
            answers.insert(account, it.value());
        else if (batch.complete)
            answers.insert(account, std::nullopt);
    }
    locker.unlock();
    if (!batch.complete)
        SystemLog::log(QStringLiteral("Keychain: a batched read answered %1 of %2 secret(s) (%3); the others are read one by one")
                           .arg(answers.size())
                           .arg(accounts.size())
                           .arg(batch.error));
    return answers;
}

Keychain::Outcome Keychain::run(Operation operation, const QString &account, const QString &secret)
{
    WorkerThread &worker = WorkerThread::shared();
    if (QThread::currentThread() == &worker.thread)
        return runOnWorker(operation, account, secret); // mutex already held by the waiting caller
    QMutexLocker locker(&worker.requestMutex);
    Outcome outcome;
    QMetaObject::invokeMethod(
        worker.object, [&] { outcome = runOnWorker(operation, account, secret); }, Qt::BlockingQueuedConnection);
    return outcome;
}

Keychain::Outcome Keychain::runOnWorker(Operation operation, const QString &account, const QString &secret)
{
    struct State {
        QEventLoop *loop = nullptr;
        bool finished = false;
        Outcome outcome;
    };
    auto state = std::make_shared<State>();

    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(serviceName);
        break;
    case Operation::Write: {
        auto *write = new QKeychain::WritePasswordJob(serviceName);
        write->setTextData(secret);
        job = write;
        break;
    }
    case Operation::Delete:
        job = new QKeychain::DeletePasswordJob(serviceName);
        break;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);

    QObject::connect(job, &QKeychain::Job::finished, job, [state, operation](QKeychain::Job *done) {
        Outcome &o = state->outcome;
        switch (done->error()) {
        case QKeychain::NoError:
            o.ok = true;
            if (operation == Operation::Read)
                o.secret = static_cast<QKeychain::ReadPasswordJob *>(done)->textData();
            break;
        case QKeychain::EntryNotFound:
            o.notFound = true;
            break;
        default:
            o.error = done->errorString();
            if (o.error.isEmpty())
                o.error = QStringLiteral("Secret Service error %1").arg(int(done->error()));
            break;
        }
        state->finished = true;
        if (state->loop)
            state->loop->quit();
    });

    QEventLoop loop;
    state->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    job->start();
    if (!state->finished)
        loop.exec();
    state->loop = nullptr;
    if (!state->finished) {
        // The job deletes itself when it ends; its answer no longer counts.
        Outcome timedOut;
        timedOut.error = QStringLiteral("the Secret Service did not answer within %1 ms").arg(timeoutMs);
        return timedOut;
    }
    return state->outcome;
}
