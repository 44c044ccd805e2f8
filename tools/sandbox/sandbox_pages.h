#pragma once

#include <QStringList>

#include <optional>

class ZudeSandbox;
struct SandboxAnswer;
struct SandboxRequest;

// The sandbox program's web pages on its own service: the developer page with its controls
// (POST /sandbox/...), the device sign-in approval page, and stand-ins for the web app's pages
// that the program opens in the browser.
class SandboxPages {
public:
    explicit SandboxPages(ZudeSandbox& sandbox); // adds the routes; lives as long as the sandbox

private:
    SandboxAnswer control(const SandboxRequest& request);
    SandboxAnswer developerPage() const;
    SandboxAnswer devicePage(const SandboxRequest& request) const;
    SandboxAnswer deviceDecision(const SandboxRequest& request, bool approve);
    QString issueSetupCode();
    void queueCommand(const QString& command);

    ZudeSandbox& m_sandbox;
    std::optional<QString> m_refusal; // every setup code is refused with this text, when set
    QStringList m_commandHistory;
};
