/*
 * Exercises the process-wide service registry through its singleton: registration by type where
 * the first instance wins, lookup that throws or returns null for a missing type, removal guarded
 * by a permanent flag, replacement, and registration deferred to a coroutine builder. Services
 * deriving from RegistryLifecycle get onInit when registered and onClose when removed, and the
 * tests read that order from a shared journal. The registry outlives each test, so the init slot
 * clears it and the journal before every test function.
 */
#include "platform/service_registry.h"

#include <QtTest>

namespace {
struct Journal {
    QStringList events;
};
// Shared by every hook in the file so that a test can compare the exact order of init and close
// calls. Each entry is the hook kind followed by the instance name.
Journal g_journal;

// Writes its own name on each hook, so two instances of the same type can be told apart in the
// journal.
class Hooked : public RegistryLifecycle {
public:
    explicit Hooked(QString name) : name(std::move(name)) {}
    void onInit() override { g_journal.events << QStringLiteral("init:") + name; }
    void onClose() override { g_journal.events << QStringLiteral("close:") + name; }
    QString name;
};

// Has no lifecycle hooks; used for the lookup and deferred-registration cases.
class Plain {
public:
    int value = 0;
};

class SelfLookup : public RegistryLifecycle {
public:
    void onInit() override {
        // A hook may look its own type up again without running twice.
        ServiceRegistry::instance().find<SelfLookup>();
        // Counted after the lookup, so a second init run started by find would show up as a count
        // of 2.
        ++initCount;
    }
    int initCount = 0;
};
} // namespace

class TestServiceRegistry : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. Without it, a service left by an earlier test
    // would make put return that old instance, and the journal would still hold its events.
    void init() {
        ServiceRegistry::instance().clear();
        g_journal.events.clear();
    }

    void firstRegistrationWinsAndRunsInitBeforeReturning() {
        auto& registry = ServiceRegistry::instance();
        Hooked& first = registry.put(std::make_shared<Hooked>(QStringLiteral("a")));
        QCOMPARE(g_journal.events, QStringList{QStringLiteral("init:a")});
        // Same type again: put keeps the first instance and returns a reference to it, so the new
        // one named b is dropped.
        Hooked& second = registry.put(std::make_shared<Hooked>(QStringLiteral("b")));
        QCOMPARE(&first, &second);
        QCOMPARE(second.name, QStringLiteral("a"));
        // The dropped instance never ran a hook; the kept one ran init once.
        QCOMPARE(g_journal.events, QStringList{QStringLiteral("init:a")});
        QCOMPARE(registry.size(), 1);
    }

    void findOfUnregisteredTypeThrowsCatchableError() {
        auto& registry = ServiceRegistry::instance();
        QVERIFY(!registry.isRegistered<Plain>());
        bool caught = false;
        try {
            registry.find<Plain>();
        } catch (const ServiceNotFoundError& e) {
            caught = true;
            QVERIFY(e.message().contains(QStringLiteral("not found")));
        }
        QVERIFY(caught);
        // tryFind is the non-throwing form and gives nullptr for a missing type.
        QCOMPARE(registry.tryFind<Plain>(), nullptr);
    }

    void deleteRunsCloseHookAndPermanentNeedsForce() {
        auto& registry = ServiceRegistry::instance();
        registry.put(std::make_shared<Hooked>(QStringLiteral("p")), /*permanent*/ true);
        // A permanent service refuses a plain remove, which returns false and leaves it
        // registered; only a forced remove drops it and runs onClose.
        QVERIFY(!registry.remove<Hooked>());
        QVERIFY(registry.isRegistered<Hooked>());
        QVERIFY(registry.remove<Hooked>(/*force*/ true));
        QVERIFY(!registry.isRegistered<Hooked>());
        QCOMPARE(g_journal.events, (QStringList{QStringLiteral("init:p"), QStringLiteral("close:p")}));
        // Removing a type that is no longer registered returns false, even with force.
        QVERIFY(!registry.remove<Hooked>(true));
    }

    void replaceIsDeletePlusRegister() {
        auto& registry = ServiceRegistry::instance();
        registry.put(std::make_shared<Hooked>(QStringLiteral("old")));
        Hooked& now = registry.replace(std::make_shared<Hooked>(QStringLiteral("new")));
        QCOMPARE(now.name, QStringLiteral("new"));
        // The journal shows the old instance closed before the new one is initialised.
        QCOMPARE(g_journal.events,
                 (QStringList{QStringLiteral("init:old"), QStringLiteral("close:old"), QStringLiteral("init:new")}));
        QCOMPARE(&registry.find<Hooked>(), &now);
    }

    void replaceKeepsPermanentFlag() {
        auto& registry = ServiceRegistry::instance();
        registry.put(std::make_shared<Hooked>(QStringLiteral("p")), true);
        registry.replace(std::make_shared<Hooked>(QStringLiteral("q")));
        // The new instance inherits the permanent flag of the one it replaced, so a plain remove
        // still fails.
        QVERIFY(!registry.remove<Hooked>());
    }

    void deferredRegistrationWaitsForBuilder() {
        auto& registry = ServiceRegistry::instance();
        auto builder = []() -> QCoro::Task<std::shared_ptr<Plain>> {
            auto p = std::make_shared<Plain>();
            p->value = 7;
            co_return p;
        };
        // waitFor runs the builder task to completion. putAsync registers the result and yields a
        // pointer to the instance kept.
        Plain* registered = QCoro::waitFor(registry.putAsync<Plain>(builder()));
        QCOMPARE(registered->value, 7);
        QCOMPARE(&registry.find<Plain>(), registered);
    }

    void initHookRunsOnceEvenWhenItLooksItselfUp() {
        // put itself runs onInit. The explicit find afterwards must not run it again either.
        SelfLookup& s = ServiceRegistry::instance().put(std::make_shared<SelfLookup>());
        ServiceRegistry::instance().find<SelfLookup>();
        QCOMPARE(s.initCount, 1);
    }
};

QTEST_GUILESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
