#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Small helpers shared by the tests.
namespace TestSupport {

// The test's own temporary root (set up by run-test); every test runs with its own HOME.
QString testRoot();
// The Documents folder the application sees in this test.
QString documentsPath();
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &content);

// Runs a task to its end on a nested event loop and returns its result.
template <typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<void> &&task) { QCoro::waitFor(std::move(task)); }

} // namespace TestSupport
