
class KestravinExtension {
    enable() {
        this._door = new WindowDoor();
    }

    disable() {
        this._door.destroy();
        this._door = null;
    }
}

function init() {
    return new KestravinExtension();
}
