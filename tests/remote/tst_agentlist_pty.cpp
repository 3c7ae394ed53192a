/*
 * Starts two agents on pseudo-terminals against one broker, opens one of them, and compares three
 * views of the same state: the list function, the agents' own holder, and the printed output of
 * the tool run as a separate process. One agent is then destroyed and the list taken again. A
 * second case stops the broker and expects a text in place of a list, the two being alternatives
 * of one variant.
 */
#include "remote/agentlist.h"
#include "remote/remoteaddress.h"
#include "remote/remoteport.h"
#include "support/agentthread.h"
#include "support/airengines.h"
#include "support/pty.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The agents a broker knows, by their retained presence: each with its device and the tool that
// has it open; an agent that has gone is gone from the list (its will).
class AgentList : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<MqttBroker> m_broker;

    QString brokerText() const { return QStringLiteral("127.0.0.1:%1").arg(m_broker->port()); }
    // Only the name varies; the broker part is the one started for this test. Where just the
    // broker is wanted, any name will do, as with "x" below.
    RemoteAddress address(const QString &name) const {
        return std::get<RemoteAddress>(readRemoteAddress(name + u'@' + brokerText()));
    }

private slots:
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        m_broker =
            std::make_unique<MqttBroker>(m_folder->path(), QStringLiteral("allow_anonymous true"));
        QVERIFY(m_broker->start());
    }
    void cleanup() {
        m_broker.reset();
        m_folder.reset();
    }

    void listsAgentsWithDeviceAndHolder() {
        Pty first;
        Pty second;
        QVERIFY(first.isValid() && second.isValid());
        // Held by pointer so that it can be destroyed halfway through the test, while the other
        // agent lives on to the end.
        auto idle = std::make_unique<AgentThread>(first.slavePath(), address("lab-a-1"));
        AgentThread held(second.slavePath(), address("lab-b-2"));
        QVERIFY(idle->waitPresent(10000));
        QVERIFY(held.waitPresent(10000));
        RemotePort port(address("lab-b-2"));
        LineSettings settings;
        QVERIFY(!port.open(settings));
        // The holder may show up in the agent only after open has returned. Without this wait the
        // list could be compared against an empty holder.
        QTRY_VERIFY(!held.holder().isEmpty());

        const auto listed = listAgents(address("x").broker);
        QVERIFY(std::holds_alternative<QList<ListedAgent>>(listed));
        const QList<ListedAgent> agents = std::get<QList<ListedAgent>>(listed);
        QCOMPARE(agents.size(), 2);
        // The checks go by index, so they also fix the order: lab-a-1 before lab-b-2.
        QCOMPARE(agents[0].name, QStringLiteral("lab-a-1"));
        QCOMPARE(agents[0].device, first.slavePath());
        QCOMPARE(agents[0].holder, QString());
        QCOMPARE(agents[1].name, QStringLiteral("lab-b-2"));
        QCOMPARE(agents[1].device, second.slavePath());
        QCOMPARE(agents[1].holder, held.holder());

        // The tool's --list-ports, for a broker it has a remote port on.
        QTemporaryDir config;
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty folder for the configuration keeps the user's own settings out of the output.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        tool.setProcessEnvironment(env);
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../radiodemo"),
                   {QStringLiteral("--list-ports"), QStringLiteral("--com"),
                    QStringLiteral("7=remote:lab-a-1@") + brokerText()});
        QVERIFY(tool.waitForFinished(30000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        QCOMPARE(tool.exitCode(), 0);
        // Port 7 is mapped to lab-a-1 alone. The broker's other agent must still appear below,
        // because the mapping is what leads the tool to the broker, not a filter on its agents.
        QVERIFY2(out.contains(QStringLiteral("7  remote:lab-a-1@%1  远程串口").arg(brokerText())),
                 qPrintable(out));
        // The line break belongs to the expected text: the state has to be the last thing on its
        // row.
        QVERIFY2(out.contains(QStringLiteral("  remote:lab-a-1@%1  %2  空闲\n")
                                  .arg(brokerText(), first.slavePath())),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("  remote:lab-b-2@%1  %2  已由 %3 打开\n")
                                  .arg(brokerText(), second.slavePath(), held.holder())),
                 qPrintable(out));

        idle.reset();
        // Asked once, with no retry, so the agent's presence must already be gone from the broker
        // when its destruction returns.
        const auto after = listAgents(address("x").broker);
        QVERIFY(std::holds_alternative<QList<ListedAgent>>(after));
        QCOMPARE(std::get<QList<ListedAgent>>(after).size(), 1);
        QCOMPARE(std::get<QList<ListedAgent>>(after)[0].name, QStringLiteral("lab-b-2"));
    }

    // A broker that is not there is said so, not waited for without end.
    void brokerNotThere() {
        // Taken before the stop, because the address is built from the port of the running broker.
        AirOptions broker = address("x").broker;
        m_broker->stop();
        const auto listed = listAgents(broker, 3000);
        // The QString alternative stands for failure. An empty list would be wrong here, as it
        // would read as a broker without agents.
        QVERIFY(std::holds_alternative<QString>(listed));
    }
};

QTEST_GUILESS_MAIN(AgentList)
#include "tst_agentlist_pty.moc"
