// The client TLS socket against a server half built from the record layer:
// a full handshake with data both ways, the ServerHello checks, messages
// nobody accepts, Finished checks, alerts, the random source failing, and
// the programming errors that end the process.
#include "Services/Tls/Tests/TlsHandshakeHarness.h"

#include "Core/Tests/CoreTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tlshs;
using Events = std::vector<std::string>;

// What the server side saw of the given kinds ("hs 1", "ccs", "alert", "data").
Events Saw(const CHarness& h, const std::string& prefix)
{
    Events out;
    for (const std::string& line : h.ServerSaw()) {
        // rfind with position 0 matches at the start of the line and nowhere else. A prefix needs
        // its trailing space to be exact: "hs 1" would also take "hs 16 ..." and "hs 14 ...".
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    }
    return out;
}

Events HandshakeTypes(const CHarness& h)
{
    Events out;
    // The search for a space starts at index 3, behind the one after "hs", so "hs 16" followed by
    // a hex body is cut to "hs 16". A line without a second space is kept whole, since substr
    // accepts npos.
    for (const std::string& line : Saw(h, "hs "))
        out.push_back(line.substr(0, line.find(' ', 3)));
    return out;
}

TEST(TlsClient, FullHandshakeSendsBufferedDataAfterFinishedAndCarriesDataBothWays)
{
    CHarness h;
    // Written by the connection's user before the handshake: held back.
    const SocketBuffer early[2] = {{6, "early-"}, {5, "bytes"}};
    // Send reports success although nothing can leave yet; the socket keeps the bytes until the
    // handshake is complete.
    EXPECT_TRUE(h.tls->GetFilter()->Send(&h.wire, 2, early));
    h.Start();
    EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_SERVER_HELLO);
    // This calls Start again, which does nothing the second time. The result is the server's own
    // check of the client's verify data, so it also proves that both sides derived the same keys.
    ASSERT_TRUE(h.RunToClientFinished());
    // The client has sent its Finished but still waits for the server's. It got this far because
    // the owner answers "ready" with StartExtensionEvents.
    EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC);
    EXPECT_EQ(h.owner.events, (Events{"ready"}));
    EXPECT_TRUE(Saw(h, "data").empty());
    // ClientHello, then ClientKeyExchange, ChangeCipherSpec and Finished
    // in one send: no Nagle stall inside the flight.
    ASSERT_EQ(h.wire.writes.size(), 2u);
    EXPECT_EQ(h.wire.writes[1].bytes[0], 22);

    // The server's verify data hashes the transcript including the client's Finished, so
    // ServerFinished may be built only after the server side has read that message. ToClient
    // pumps, so this has happened by now.
    h.ToClient(h.ServerFinished());
    EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_COMPLETE);
    EXPECT_EQ(h.owner.events, (Events{"ready", "complete"}));
    EXPECT_EQ(h.wire.writes.size(), 3u);   // the early data in one send
    EXPECT_EQ(HandshakeTypes(h), (Events{"hs 1", "hs 16", "hs 20"}));
    // ChangeCipherSpec before the Finished, the early data after it, in order.
    const Events& saw = h.ServerSaw();
    // The expected lines are hs 1, hs 16, ccs, hs 20 and data, which puts the ChangeCipherSpec at
    // index 2 and the data at index 4. The size check must stop the test before a shorter list is
    // indexed.
    ASSERT_GE(saw.size(), 5u);
    EXPECT_EQ(saw[2], "ccs");
    EXPECT_EQ(saw[4], "data early-bytes");
    EXPECT_EQ(h.factory.created, 1);
    EXPECT_EQ(h.factory.refs, 0);   // released at completion

    // After completion writes go out at once, in records of at most 16384 bytes.
    const std::string big(16385, 'b');
    // Unlike the held-back data, which came out joined, these two buffers keep their own records.
    // The 16385 bytes split into a full record of 16384 and one of a single byte.
    const SocketBuffer later[2] = {{5, "later"}, {static_cast<uint32_t>(big.size()), big.data()}};
    EXPECT_TRUE(h.tls->GetFilter()->Send(&h.wire, 2, later));
    // Send was called directly, not through ToClient, so the server side has to be told to read.
    h.Pump();
    EXPECT_EQ(Saw(h, "data"), (Events{"data early-bytes", "data later", "data " + big.substr(0, 16384), "data b"}));

    // ServerRecords encrypts with the protection that ServerFinished installed in the server's
    // writer, so it can follow only after that call.
    h.ToClient(h.ServerRecords(23, "from the server"));
    EXPECT_EQ(h.owner.data, "from the server");
}

// Each ServerHello fault ends with its alert, sent once, and closes the connection.
TEST(TlsClient, ServerHelloChecks)
{
    struct Case {
        const char* what;
        uint8_t major, minor;
        uint16_t suite;
        Bytes extra;
        int cut;            // bytes cut from the end
        const char* error;  // null: accepted
    };
    // An extensions block is a two-byte length, then entries of type, length and data. {0, 6, FF,
    // 01, 0, 2, AB, CD} fits: 2 + 2 + 2 = 6. With length 4 the empty entry fills the block and the
    // last zero is left over. The plain body has 38 bytes: cutting 1 drops the compression byte,
    // cutting 30 leaves the version and 6 of the 32 random bytes.
    const Case cases[] = {
        {"version 3,1", 3, 1, kSuite, {}, 0, "error 2 70"},
        {"version 3,4", 3, 4, kSuite, {}, 0, "error 2 70"},
        {"suite not offered", 3, 3, 0x002F, {}, 0, "error 2 40"},
        {"extensions ignored", 3, 3, kSuite, {0, 6, 0xFF, 0x01, 0, 2, 0xAB, 0xCD}, 0, nullptr},
        {"empty extensions block", 3, 3, kSuite, {0, 0}, 0, nullptr},
        {"a byte after the extensions", 3, 3, kSuite, {0, 4, 0xFF, 0x01, 0, 0, 0}, 0, "error 2 50"},
        {"extensions cut short", 3, 3, kSuite, {0, 6, 0xFF, 0x01, 0, 2}, 0, "error 2 50"},
        {"one lone byte of extensions", 3, 3, kSuite, {0}, 0, "error 2 50"},
        {"no compression byte", 3, 3, kSuite, {}, 1, "error 2 50"},
        {"short random", 3, 3, kSuite, {}, 30, "error 2 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHarness h;
        h.Start();
        Bytes body = h.ServerHelloBody(c.major, c.minor, c.suite, c.extra);
        body.resize(body.size() - static_cast<size_t>(c.cut));
        h.ToClient(Record(22, Handshake(2, body)));
        if (c.error == nullptr) {
            EXPECT_EQ(h.owner.events, Events{});
            EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_SERVER_CERTIFICATE);
            EXPECT_EQ(h.tls->GetCipherSuite(), kSuite);
            continue;
        }
        EXPECT_EQ(h.owner.events, (Events{c.error}));
        // "error 2 " is 8 characters long, so "error 2 70" gives "70" and the expected line is
        // "alert 2 70". The alert goes out because the owner answers OnError with SendAlert.
        const std::string alert = "alert 2 " + std::string(c.error).substr(8);
        EXPECT_EQ(Saw(h, "alert"), (Events{alert}));
        EXPECT_EQ(h.wire.closes, 1);
    }
}

TEST(TlsClient, SessionIdLongerThan32IsADecodeError)
{
    CHarness h;
    h.Start();
    Bytes body = h.ServerHelloBody();
    // The length of the session identifier follows 2 version bytes and 32 random bytes, so it is
    // at index 34. The 33 bytes are really inserted behind it, which leaves the length limit as
    // the one thing wrong with the message.
    body[34] = 33;
    body.insert(body.begin() + 35, 33, 0x11);
    h.ToClient(Record(22, Handshake(2, body)));
    EXPECT_EQ(h.owner.events, (Events{"error 2 50"}));
}

// Messages in the wrong step, or accepted by nobody, end the handshake.
TEST(TlsClient, MessagesOutOfPlace)
{
    struct Case {
        const char* what;
        bool serverHelloFirst;
        Bytes records;
        const char* error;
    };
    CHarness probe;   // for message bodies
    const Bytes serverHello = Handshake(2, probe.ServerHelloBody());
    // The two ServerKeyExchange rows show the difference between the codes. The body 'X' comes in
    // a permitted step but the fake key exchange refuses it: 10. The body 'K' would be accepted,
    // but it comes before any ServerHello: 40.
    const Case cases[] = {
        {"a Certificate", true, Record(22, Handshake(11, {0, 0, 0})), "error 2 10"},
        {"a CertificateRequest", true, Record(22, Handshake(13, {1, 1, 0, 0})), "error 2 10"},
        {"a HelloRequest", true, Record(22, Handshake(0, {})), "error 2 10"},
        {"an unknown type", true, Record(22, Handshake(99, {1})), "error 2 10"},
        {"a refused ServerKeyExchange", true, Record(22, Handshake(12, {'X'})), "error 2 10"},
        {"a ServerKeyExchange first", false, Record(22, Handshake(12, {'K'})), "error 2 40"},
        {"a second ServerHello", true, Record(22, serverHello), "error 2 40"},
        {"a ClientHello", false, Record(22, Handshake(1, {3, 3})), "error 2 40"},
        {"a ClientKeyExchange", true, Record(22, Handshake(16, {1})), "error 2 40"},
        {"a Finished too early", true, Record(22, Handshake(20, Bytes(12, 0))), "error 2 40"},
        {"a ChangeCipherSpec too early", true, Record(20, {1}), "error 2 40"},
        {"application data before the handshake", false, Record(23, {'h', 'i'}), "error 2 10"},
        {"an unknown record type", true, Record(99, {1}), "error 2 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHarness h;
        h.Start();
        if (c.serverHelloFirst)
            h.ToClient(Record(22, Handshake(2, h.ServerHelloBody())));
        h.ToClient(c.records);
        EXPECT_EQ(h.owner.events, (Events{c.error}));
        EXPECT_EQ(h.wire.closes, 1);
        EXPECT_EQ(HandshakeTypes(h), (Events{"hs 1"}));   // no ClientKeyExchange
        EXPECT_EQ(h.owner.data, "");
        // Nothing more is processed after the failure.
        h.ToClient(Record(21, {2, 40}));
        // The owner would have added "alert 2 40" had the record been parsed. ToClient also checks
        // that the failed socket still reports the bytes as consumed.
        EXPECT_EQ(h.owner.events, (Events{c.error}));
    }
}

TEST(TlsClient, FinishedChecks)
{
    // Bytes 0 and 11 are the two ends of the 12-byte verify data, so a comparison that leaves out
    // either end fails here.
    for (const int flipAt : {0, 5, 11}) {
        SCOPED_TRACE(flipAt);
        CHarness h;
        ASSERT_TRUE(h.RunToClientFinished());
        EXPECT_TRUE(h.tls->GetFilter()->Send(&h.wire, 1, std::vector<SocketBuffer>{{4, "data"}}.data()));
        h.ToClient(h.ServerFinished(flipAt));
        EXPECT_EQ(h.owner.events, (Events{"ready", "error 2 20"}));
        EXPECT_NE(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_COMPLETE);
        EXPECT_EQ(h.wire.closes, 1);
        EXPECT_EQ(Saw(h, "data"), Events{});   // buffered data never leaves
        EXPECT_EQ(Saw(h, "alert"), (Events{"alert 2 20"}));
    }
}

TEST(TlsClient, FinishedOfOtherLengths)
{
    // Short: a decode error. Longer: the first 12 bytes count.
    const struct {
        size_t length;
        Events events;
    } cases[] = {
        {11, {"ready", "error 2 50"}},
        {0, {"ready", "error 2 50"}},
        {13, {"ready", "complete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CHarness h;
        ASSERT_TRUE(h.RunToClientFinished());
        // ServerFinished resizes the correct verify data: 11 drops its last byte, 13 adds one zero
        // behind it. The transcript takes the message at its changed length.
        h.ToClient(h.ServerFinished(-1, c.length));
        EXPECT_EQ(h.owner.events, c.events);
    }
}

TEST(TlsClient, Alerts)
{
    // A warning is only reported; the handshake goes on.
    {
        CHarness h;
        h.Start();
        h.ToClient(Record(21, {1, 90}));
        EXPECT_EQ(h.owner.events, (Events{"alert 1 90"}));
        EXPECT_EQ(h.wire.closes, 0);
        EXPECT_TRUE(h.RunToClientFinished());
        h.ToClient(h.ServerFinished());
        EXPECT_EQ(h.owner.events, (Events{"alert 1 90", "ready", "complete"}));
    }
    // A fatal one is reported once, closes the connection, and nothing after it counts.
    {
        CHarness h;
        h.Start();
        // Two alerts share one record and a valid ServerHello follows in the same call, so the
        // client has to stop both inside a record and between records. The unchanged step below
        // shows that the ServerHello was not processed.
        Bytes both = Record(21, {2, 40, 2, 50});
        const Bytes more = Record(22, Handshake(2, h.ServerHelloBody()));
        both.insert(both.end(), more.begin(), more.end());
        h.ToClient(both);
        EXPECT_EQ(h.owner.events, (Events{"alert 2 40"}));
        EXPECT_EQ(h.wire.closes, 1);
        EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_SERVER_HELLO);
        EXPECT_EQ(Saw(h, "alert"), Events{});   // no alert is sent back
    }
}

TEST(TlsClient, RandomSourceFailureSendsNoClientHello)
{
    // The failing source goes to the client alone; the server's writer keeps its working one.
    CHarness h(FailingRandom);
    h.Start();
    EXPECT_EQ(h.owner.events, (Events{"error 2 80"}));
    EXPECT_EQ(HandshakeTypes(h), Events{});
    EXPECT_EQ(Saw(h, "alert"), (Events{"alert 2 80"}));
    EXPECT_EQ(h.wire.closes, 1);
}

TEST(TlsClient, DisconnectTellsTheUserThenDestroysTheSocket)
{
    auto* h = new CHarness;
    h->Start();
    CTlsClientSocket* tls = h->tls;
    // The harness destructor releases a non-null tls, which would touch the socket after
    // OnDisconnect has destroyed it.
    h->tls = nullptr;   // the socket goes with its connection, whatever its count
    tls->GetFilter()->OnDisconnect(&h->owner, nullptr);
    EXPECT_EQ(h->owner.events, (Events{"disconnect"}));
    // Destroying the socket must drop its reference to the suite's factory. The factory is a
    // member of the harness, so this is read before the delete.
    EXPECT_EQ(h->factory.refs, 0);
    delete h;
}

// With a stored session the ClientHello asks for it; a server that resumes
// it sends its Finished first, and the client answers with its own.
TEST(TlsClient, AbbreviatedHandshake)
{
    CHarness h;
    const Bytes id(32, 0x77), master(48, 0x33);
    h.tls->SetSession(id.data(), 32, master.data(), 48);
    h.Start();
    const Events hello = Saw(h, "hs 1 ");
    ASSERT_EQ(hello.size(), 1u);
    // The line is "hs 1 " (5 characters) and then two hex digits per byte. Skipping version and
    // random, 34 bytes, leads to index 73. There stand the length byte, "20" for 32, and 64 digits
    // of identifier.
    EXPECT_EQ(hello[0].substr(5 + 2 * 34, 2 + 64), "20" + ToHex(id));

    // ServerMessage, not plain Handshake, because it also stores the server random and extends the
    // transcript. UseMaster needs the first for the keys, and both Finished messages need the
    // second.
    const Bytes serverHello = h.ServerMessage(2, h.ServerHelloBody(3, 3, kSuite, {}, id));
    h.UseMaster(master);   // with both randoms known
    h.ToClient(Record(22, serverHello));
    EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_SERVER_CHANGE_CIPHER_SPEC);
    // Here the server's verify data covers the two hellos. Building the message adds it to the
    // transcript before the client's reply is read, so the client's Finished is checked against a
    // hash that includes it.
    h.ToClient(h.ServerFinished());
    EXPECT_EQ(h.owner.events, (Events{"ready", "complete"}));
    EXPECT_EQ(h.tls->GetHandshakeStep(), HANDSHAKE_STEP_COMPLETE);
    EXPECT_TRUE(h.ClientFinishedOk());
    EXPECT_EQ(h.factory.created, 0);   // no key exchange
    EXPECT_EQ(HandshakeTypes(h), (Events{"hs 1", "hs 20"}));
}

TEST(TlsClientDeathTest, ProgrammingErrorsAssert)
{
    // In this style a death test runs its statement in a newly started process that goes through
    // the test from its beginning. The blocks below build their own objects and share nothing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The harness constructor has already added kSuite, so this is a duplicate.
    CORE_EXPECT_ASSERTS("!m_cipherSuites.Find(cipherSuite)", {
        CHarness h;
        h.tls->AddCipherSuite(kSuite, &h.factory, &g_aes128, &g_hmacSha1);
    });
    // The handshake has not started, so the step lies outside the range in which message 16 may be
    // sent.
    CORE_EXPECT_ASSERTS("m_handshakeStep >= HANDSHAKE_STEP_CLIENT_CERTIFICATE && "
                        "m_handshakeStep <= HANDSHAKE_STEP_CLIENT_KEY_EXCHANGE",
                        {
                            CHarness h;
                            h.tls->SendHandshakeMessage(16, "x", 1);
                        });
    CORE_EXPECT_ASSERTS("m_handshakeStep == HANDSHAKE_STEP_SERVER_HELLO", {
        CHarness h;
        h.tls->SendHandshakeMessage(2, "x", 1);
    });
    // The harness has already attached the filter, and a second attach is refused.
    CORE_EXPECT_ASSERTS("!m_veyrSocket && !m_veyrSocketNotify && !m_socket", {
        CHarness h;
        h.tls->GetFilter()->Attach(nullptr, &h.owner, &h.wire);
    });
    CORE_EXPECT_ASSERTS("sock == m_socket", {
        CHarness h;
        CRecordingSocket other;
        h.tls->GetFilter()->Send(&other, 1, std::vector<SocketBuffer>{{1, "x"}}.data());
    });
    // StartExtensionEvents needs the record parser to be paused, as it is while OnReadyToFinish
    // runs; a fresh socket is not.
    CORE_EXPECT_ASSERTS("m_recordParser.IsPaused()", {
        CHarness h;
        h.tls->StartExtensionEvents();
    });
    CORE_EXPECT_ASSERTS("m_extensionEvent", {
        CHarness h;
        h.tls->CancelExtensionEvent();
    });
    // A new socket starts with a count of zero, so a Release without an earlier AddRef asserts.
    // This is why the harness takes its reference right after creation.
    CORE_EXPECT_ASSERTS("m_refCount.count", {
        CTlsClientSocket* tls = TlsClientSocketCreate(nullptr, FailingRandom);
        tls->Release();
    });
    CORE_EXPECT_ASSERTS("sessionIdBytes <= TLS_SESSION_ID_LENGTH", {
        CHarness h;
        const uint8_t id[33] = {};
        const uint8_t secret[48] = {};
        h.tls->SetSession(id, 33, secret, 48);
    });
    // The identifier length of 4 is valid, so the secret, one byte short of 48, is what trips the
    // check.
    CORE_EXPECT_ASSERTS("masterSecretBytes == TLS_MASTER_SECRET_LENGTH", {
        CHarness h;
        const uint8_t secret[48] = {};
        h.tls->SetSession(secret, 4, secret, 47);
    });
    // The string is both the expected assertion text and the choice of the call. The last branch
    // takes whatever the first two do not match, so a further entry needs a branch of its own.
    for (const char* stub : {"AcceptHandshake unimplemented", "AcceptSession unimplemented",
                             "SupportsCipherSuite unimplemented"}) {
        CORE_EXPECT_ASSERTS(stub, {
            CHarness h;
            const std::string name(stub);
            if (name == "AcceptHandshake unimplemented")
                h.tls->AcceptHandshake();
            else if (name == "AcceptSession unimplemented")
                h.tls->AcceptSession();
            else
                h.tls->SupportsCipherSuite(kSuite);
        });
    }
}

} // namespace
