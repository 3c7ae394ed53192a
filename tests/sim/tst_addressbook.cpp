/*
 * Checks addressbook::choose, which gives a joining module its identity and a destination, and
 * addressbook::reaches, which tells whether a destination covers an identity. Going by the rows,
 * addresses form pairs 0x4444 apart, 0x1234 with 0x5678, 0x1235 with 0x5679 and so on, and free
 * identities are handed out pair by pair. The identities in use are passed in as a set, so the
 * caller has to add each new one before the next call.
 */
#include "sim/addressbook.h"

#include <QtTest>

using addressbook::Addresses;

Q_DECLARE_METATYPE(std::optional<uint16_t>)
Q_DECLARE_METATYPE(std::set<uint16_t>)

class TestAddressBook : public QObject {
    Q_OBJECT

private slots:
    void choose_data() {
        using Taken = std::set<uint16_t>;
        const std::optional<uint16_t> none;
        QTest::addColumn<std::optional<uint16_t>>("identity");
        QTest::addColumn<std::optional<uint16_t>>("destination");
        QTest::addColumn<Taken>("taken");
        QTest::addColumn<uint>("gotIdentity");
        QTest::addColumn<uint>("gotDestination");
        QTest::newRow("first") << none << none << Taken{} << 0x1234u << 0x5678u;
        QTest::newRow("second") << none << none << Taken{0x1234} << 0x5678u << 0x1234u;
        QTest::newRow("third") << none << none << Taken{0x1234, 0x5678} << 0x1235u << 0x5679u;
        QTest::newRow("fourth") << none << none << Taken{0x1234, 0x5678, 0x1235} << 0x5679u
                                << 0x1235u;
        // Candidates are tried from the start, 0x1234, 0x5678, 0x1235, so a freed identity is
        // handed out again before a new pair is begun.
        QTest::newRow("a gap is filled first")
            << none << none << Taken{0x5678, 0x1235} << 0x1234u << 0x5678u;
        QTest::newRow("others' identities do not count")
            << none << none << Taken{0x0001, 0xABCD} << 0x1234u << 0x5678u;
        // An identity that was asked for is given even though it is taken.
        QTest::newRow("asked for both")
            << std::optional<uint16_t>(0x0A0A) << std::optional<uint16_t>(0xFFFF) << Taken{0x0A0A}
            << 0x0A0Au << 0xFFFFu;
        QTest::newRow("a pair identity, no destination")
            << std::optional<uint16_t>(0x5679) << none << Taken{} << 0x5679u << 0x1235u;
        QTest::newRow("another identity, no destination")
            << std::optional<uint16_t>(0x0001) << none << Taken{} << 0x0001u << 0xFFFFu;
        QTest::newRow("a destination only")
            << none << std::optional<uint16_t>(0x0C0C) << Taken{0x1234} << 0x5678u << 0x0C0Cu;
        // 0x9ABB minus 0x4444 is 0x5677, the last address before 0x5678, where the high half
        // starts. One further, 0x9ABC would pair with 0x5678, which is itself a high address, so
        // the next row falls back to the broadcast address 0xFFFF.
        QTest::newRow("last of the high pairs")
            << std::optional<uint16_t>(0x9ABB) << none << Taken{} << 0x9ABBu << 0x5677u;
        QTest::newRow("past the pairs")
            << std::optional<uint16_t>(0x9ABC) << none << Taken{} << 0x9ABCu << 0xFFFFu;
    }

    void choose() {
        QFETCH(std::optional<uint16_t>, identity);
        QFETCH(std::optional<uint16_t>, destination);
        QFETCH(std::set<uint16_t>, taken);
        QFETCH(uint, gotIdentity);
        QFETCH(uint, gotDestination);
        const Addresses got = addressbook::choose(identity, destination, taken);
        QCOMPARE(uint(got.identity), gotIdentity);
        QCOMPARE(uint(got.destination), gotDestination);
    }

    // Modules joining one after another with nothing asked pair off and address each other.
    void joinersPairOff() {
        std::set<uint16_t> taken;
        std::map<uint16_t, uint16_t> destinationOf;
        // An even count, so the last module has its partner: 40 joins fill 20 pairs. A failed
        // insert would mean an identity given twice.
        for (int i = 0; i < 40; ++i) {
            const Addresses got = addressbook::choose(std::nullopt, std::nullopt, taken);
            QVERIFY(taken.insert(got.identity).second);
            destinationOf[got.identity] = got.destination;
        }
        for (const auto &[identity, destination] : destinationOf) {
            // Checked before the lookup, because operator[] would add a missing key to the map
            // being walked.
            QVERIFY(destinationOf.contains(destination));
            QCOMPARE(destinationOf[destination], identity);
        }
    }

    void reaches_data() {
        QTest::addColumn<uint>("destination");
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("reaches");
        QTest::newRow("its identity") << 0x5678u << 0x5678u << true;
        QTest::newRow("another") << 0x5678u << 0x5679u << false;
        QTest::newRow("broadcast") << 0xFFFFu << 0x1234u << true;
        QTest::newRow("zero is an address") << 0x0000u << 0x0000u << true;
        QTest::newRow("zero is no broadcast") << 0x0000u << 0x1234u << false;
    }

    void reaches() {
        QFETCH(uint, destination);
        QFETCH(uint, identity);
        QTEST(addressbook::reaches(uint16_t(destination), uint16_t(identity)), "reaches");
    }
};

QTEST_GUILESS_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
