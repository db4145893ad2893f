/*
 * Enters itself in the requester registry only when asked to, leaves it under the same flag, and
 * keeps each answer's event and payload in order.
 */
#include "testrequester.h"

#include "requesterregistry.h"

TestRequester::TestRequester(bool registered)
    : m_registered(registered)
{
    if (registered)
        RequesterRegistry::add(this);
}

TestRequester::~TestRequester()
{
    if (m_registered)
        RequesterRegistry::remove(this);
}

qint64 TestRequester::sender() const
{
    return RequesterRegistry::senderValue(this);
}

void TestRequester::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    Q_UNUSED(module)
    received.append({event, jsonData});
}
