
export default class KestravinExtension extends Extension {
    enable() {
        this._door = new WindowDoor();
    }

    disable() {
        this._door.destroy();
        this._door = null;
    }
}
