/*
 * Connects to StreamServer's three signals when constructed and appends each emission to its list
 * in the order it arrives. The lambdas capture this with no context object, so the connections
 * last as long as the server does, and the server must not emit after this object is gone.
 */
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "streamserver.h"

// Everything a StreamServer raises, in order, for the endpoint tests.
struct ServerEvents {
    QStringList entered;
    QStringList left;
    std::vector<std::pair<QByteArray, QString>> data;

    explicit ServerEvents(StreamServer& server) {
        QObject::connect(&server, &StreamServer::clientEntered,
                         [this](const QString& a) { entered << a; });
        QObject::connect(&server, &StreamServer::clientLeft,
                         [this](const QString& a) { left << a; });
        QObject::connect(
            &server, &StreamServer::dataArrived,
            [this](const QByteArray& b, const QString& a) { data.emplace_back(b, a); });
    }
    // Joins every payload in arrival order, dropping which client sent each one.
    QByteArray allBytes() const {
        QByteArray out;
        for (const auto& d : data) {
            out += d.first;
        }
        return out;
    }
};
