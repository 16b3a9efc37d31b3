// The 3D view: the PLY that `meshmark inspect --groups` writes, its faces in
// the colours of their groups, and the reference point, which the file
// marks with a small magenta octahedron, kept visible at any zoom by a dot.
import * as THREE from "three";
import { PLYLoader } from "three/addons/loaders/PLYLoader.js";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";

const REFERENCE_COLOUR = [255, 0, 255];

export class Viewer {
  constructor(container) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    this.renderer.setClearColor(0xfbfcfd);
    container.appendChild(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(35, 4 / 3, 0.01, 1000);
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x667788, 1.6));
    this.light = new THREE.DirectionalLight(0xffffff, 1.4);
    this.camera.add(this.light);
    this.scene.add(this.camera);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener("change", () => this.render());
    new ResizeObserver(() => this.resize()).observe(container);
    this.model = null;
    this.reference = null;
  }

  resize() {
    const { clientWidth: width, clientHeight: height } = this.container;
    if (!width || !height) return;
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  render() {
    this.renderer.render(this.scene, this.camera);
  }

  clear() {
    for (const object of [this.model, this.marker]) {
      if (!object) continue;
      this.scene.remove(object);
      object.geometry.dispose();
      object.material.dispose();
    }
    this.model = this.marker = this.reference = null;
    this.render();
  }

  // Shows the PLY at `url`; throws with the server's reason when there is none.
  async load(url) {
    this.container.dataset.state = "loading";
    const response = await fetch(url, { credentials: "same-origin" });
    if (!response.ok) {
      this.container.dataset.state = "failed";
      let reason = response.statusText;
      try { reason = (await response.json()).error || reason; } catch (_) { /* not JSON */ }
      throw new Error(reason);
    }
    const geometry = new PLYLoader().parse(await response.arrayBuffer());
    geometry.computeVertexNormals();
    this.clear();
    const material = new THREE.MeshLambertMaterial({ vertexColors: true, side: THREE.DoubleSide });
    this.model = new THREE.Mesh(geometry, material);
    this.scene.add(this.model);
    this.reference = findReference(geometry);
    if (this.reference) {
      const dot = new THREE.BufferGeometry();
      dot.setAttribute("position", new THREE.Float32BufferAttribute(this.reference.centre.toArray(), 3));
      this.marker = new THREE.Points(dot, new THREE.PointsMaterial({
        color: 0xff00ff, size: 12, sizeAttenuation: false, depthTest: false }));
      this.marker.renderOrder = 1;
      this.scene.add(this.marker);
    }
    this.resize();
    this.focusModel();
    this.container.dataset.state = "shown";
  }

  focusModel() {
    if (!this.model) return;
    const sphere = this.model.geometry.boundingSphere;
    this.frame(sphere.center, sphere.radius * 2.6);
  }

  focusReference() {
    if (!this.reference) return;
    this.frame(this.reference.centre, this.reference.radius * 40);
  }

  frame(target, distance) {
    const direction = new THREE.Vector3(0.35, 0.45, 1).normalize();
    this.camera.near = distance / 1000;
    this.camera.far = distance * 100;
    this.camera.position.copy(target).addScaledVector(direction, distance);
    this.camera.updateProjectionMatrix();
    this.controls.target.copy(target);
    this.controls.update();
    this.render();
  }
}

// The centre and size of the faces in the reference colour, or null.
function findReference(geometry) {
  const colours = geometry.getAttribute("color");
  const positions = geometry.getAttribute("position");
  if (!colours || !positions) return null;
  const scale = colours.normalized ? 255 : 1;
  const box = new THREE.Box3();
  const point = new THREE.Vector3();
  for (let i = 0; i < colours.count; ++i) {
    if (Math.round(colours.getX(i) * scale) !== REFERENCE_COLOUR[0] ||
        Math.round(colours.getY(i) * scale) !== REFERENCE_COLOUR[1] ||
        Math.round(colours.getZ(i) * scale) !== REFERENCE_COLOUR[2]) continue;
    box.expandByPoint(point.fromBufferAttribute(positions, i));
  }
  if (box.isEmpty()) return null;
  const size = box.getSize(new THREE.Vector3()).length();
  return { centre: box.getCenter(new THREE.Vector3()), radius: size > 0 ? size / 2 : 1 };
}
