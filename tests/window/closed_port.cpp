/*
 * Binds a system-chosen loopback port, releases it, and returns a URL naming it.
 */
#include "closed_port.h"

#include <QTcpServer>

std::string closedPortUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return "http://127.0.0.1:" + std::to_string(port) + "/saying/";
}
