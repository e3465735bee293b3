// A TUIO 1.1 receiver for the tests: osc-js decodes each datagram, tuio-client's Tuio11Client keeps the state.
//   node client.mjs PORT
// Prints one JSON line per event: "ready" once listening on 127.0.0.1:PORT, "datagram" with each
// bundle's fseq, then the client's "add", "update", "remove" and "refresh" for it. Ends on SIGTERM.
import dgram from "node:dgram";
import OSC from "osc-js";
// The package names its CommonJS build as its main file in a package of type "module", which
// Node then cannot load: its ES module build, by path.
import { Tuio11Client, TuioReceiver } from "tuio-client/dist/tuio-client.es.js";

class DatagramReceiver extends TuioReceiver {
    connect() { this.isConnected = true; }
    disconnect() { this.isConnected = false; }
}

const print = (line) => process.stdout.write(JSON.stringify(line) + "\n");

function described(kind, container) {
    const line = {
        event: kind,
        session: container.sessionId,
        x: container.position.x,
        y: container.position.y,
        vx: container.velocity.x,
        vy: container.velocity.y,
    };
    if (container.angle !== undefined) line.angle = container.angle;
    if (container.symbolId !== undefined) line.classId = container.symbolId;
    if (container.size !== undefined) {
        line.width = container.size.x;
        line.height = container.size.y;
        line.area = container.area;
    }
    return line;
}

const receiver = new DatagramReceiver();
const client = new Tuio11Client(receiver);
const listener = {};
for (const kind of ["Object", "Cursor", "Blob"]) {
    listener[`addTuio${kind}`] = (c) => print(described("add", c));
    listener[`updateTuio${kind}`] = (c) => print(described("update", c));
    listener[`removeTuio${kind}`] = (c) => print(described("remove", c));
}
listener.refresh = () => print({ event: "refresh" });
client.addTuioListener(listener);
client.connect();

function messagesOf(packet) {
    return packet instanceof OSC.Bundle ? packet.bundleElements.flatMap(messagesOf) : [packet];
}

const socket = dgram.createSocket("udp4");
socket.on("message", (data) => {
    const packet = new OSC.Packet();
    packet.unpack(new DataView(data.buffer, data.byteOffset, data.byteLength));
    const messages = messagesOf(packet.value);
    const fseq = messages.find((m) => m.args[0] === "fseq");
    print({ event: "datagram", fseq: fseq ? fseq.args[1] : null });
    for (const message of messages) {
        receiver.onOscMessage(message);
    }
});
socket.bind(Number(process.argv[2]), "127.0.0.1", () => print({ event: "ready" }));
process.on("SIGTERM", () => { socket.close(); process.exit(0); });
