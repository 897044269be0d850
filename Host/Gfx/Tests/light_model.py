"""Independent model of the Direct3D fixed-function vertex pipeline, written
from the public equations: row-vector transforms (v · WORLD · VIEW ·
PROJECTION), the viewport mapping, camera-space lighting (directional, point
and spot lights, attenuation, range, material sources, Blinn specular with a
local or an infinitely distant viewer), vertex fog, texture coordinate
generation (pass-through, camera-space normal, position and reflection
vector) and transforms (COUNTn, PROJECTED), vertex blending (0-3 weights,
indexed or not) and world-space user clip planes.

Input (standard input): one JSON scene (see HostGfxFfVertexTests.cpp) with
flat-shaded triangles. For each triangle the model picks the pixel nearest
its screen centroid, finds the world point seen there (ray and triangle
plane), and prints "x y ARGB" with the colour the equations give: the lit
colour of the first vertex (flat shading), or the texel the stage-0
coordinate at that point addresses (optionally modulated by that colour),
plus the specular colour when enabled, fogged by the factor at that point.
The textures: a 256 x 256 2-D texture whose texel (i, j) holds (i, j, 0), or
a cube map of edge E whose texel (i, j) of face f holds (i, j, 40 f + 20).
A triangle that a clip plane removes prints the background colour.

With "grid": g the model instead samples every g-th pixel of the target:
a pixel whose 3 x 3 neighbourhood all misses every triangle prints the
background, one whose neighbourhood all hits prints the colour seen at its
centre (nearest triangle), and pixels on a silhouette edge print nothing.
"""
import json
import sys

import numpy as np


def mat(values):
    return np.array(values, dtype=np.float64).reshape(4, 4)


def argb(c):
    c = int(c)
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255, (c >> 24) & 255], dtype=np.float64) / 255.0


def pack(rgba):
    q = [int(np.floor(np.clip(v, 0.0, 1.0) * 255.0 + 0.5)) for v in rgba]
    return (q[3] << 24) | (q[0] << 16) | (q[1] << 8) | q[2]


def normal_matrix(m):
    """Normals go by the inverse transpose of the upper 3 x 3 (row vectors)."""
    return np.linalg.inv(m[:3, :3]).T


def unit(v):
    length = np.linalg.norm(v)
    return v / length if length > 0 else v


def eye_vector(r, p):
    """From the vertex towards the viewer: the true direction with
    LOCALVIEWER, else a viewer infinitely far down the camera's -z axis."""
    return unit(-p) if r.get('localViewer', 0) else np.array([0.0, 0.0, -1.0])


def light(scene, pc, n, diffuse_v, specular_v):
    """(diffuse colour with alpha, specular rgb) of a vertex at camera
    position pc with camera-space normal n."""
    r = scene['render']
    mat_ = scene['material']
    sources = {'diffuse': r.get('diffuseSource', 1), 'specular': r.get('specularSource', 2),
               'ambient': r.get('ambientSource', 0), 'emissive': r.get('emissiveSource', 0)}

    def source(name):
        s = sources[name]
        if r.get('colorVertex', 1):
            if s == 1 and diffuse_v is not None:
                return diffuse_v
            if s == 2 and specular_v is not None:
                return specular_v
        return np.array(mat_.get(name, [0, 0, 0, 0]), dtype=np.float64)

    if r.get('normalize', 0):
        n = unit(n)
    eye = eye_vector(r, pc)
    ambient = argb(r.get('ambient', 0))[:3].copy()
    diffuse = np.zeros(3)
    specular = np.zeros(3)
    for li in scene['lights']:
        if li['type'] == 3:
            L = unit(-np.array(li['direction'], dtype=np.float64))
            atten = 1.0
        else:
            to = li['camera_position'] - pc
            d = np.linalg.norm(to)
            L = to / d
            a0, a1, a2 = li.get('att0', 1.0), li.get('att1', 0.0), li.get('att2', 0.0)
            atten = 1.0 / (a0 + a1 * d + a2 * d * d) if d <= li['range'] else 0.0
            if li['type'] == 2:
                # Spot: full inside theta/2, none beyond phi/2, the falloff power between.
                rho = float(np.dot(-L, unit(np.array(li['direction'], dtype=np.float64))))
                cos_t, cos_p = np.cos(li['theta'] / 2), np.cos(li['phi'] / 2)
                if rho > cos_t:
                    spot = 1.0
                elif rho <= cos_p:
                    spot = 0.0
                else:
                    spot = ((rho - cos_p) / (cos_t - cos_p)) ** li.get('falloff', 1.0)
                atten *= spot
        ambient += atten * np.array(li.get('ambient', [0, 0, 0, 0])[:3])
        nl = float(np.dot(n, L))
        diffuse += atten * np.array(li['diffuse'][:3]) * max(nl, 0.0)
        if r.get('specularEnable', 0) and nl > 0:
            # Blinn: the half vector between the light and the viewer.
            nh = float(np.dot(n, unit(L + eye)))
            if nh > 0:
                specular += atten * np.array(li.get('specular', [0, 0, 0, 0])[:3]) * nh ** mat_.get('power', 0.0)
    md, ma, me, ms = source('diffuse'), source('ambient'), source('emissive'), source('specular')
    rgb = np.clip(me[:3] + ma[:3] * ambient + md[:3] * diffuse, 0, 1)
    shine = np.clip(ms[:3] * specular, 0, 1) if r.get('specularEnable', 0) else np.zeros(3)
    return np.array([rgb[0], rgb[1], rgb[2], np.clip(md[3], 0, 1)]), shine


# Cube faces +X, -X, +Y, -Y, +Z, -Z: (major axis, sc, tc) from the public
# face table; u = (sc / |ma| + 1) / 2, v = (tc / |ma| + 1) / 2.
CUBE_FACES = [
    (0, lambda d: -d[2], lambda d: -d[1]),
    (0, lambda d: d[2], lambda d: -d[1]),
    (1, lambda d: d[0], lambda d: d[2]),
    (1, lambda d: d[0], lambda d: -d[2]),
    (2, lambda d: d[0], lambda d: -d[1]),
    (2, lambda d: -d[0], lambda d: -d[1]),
]


def cube_texel(d, edge):
    axis = int(np.argmax(np.abs(d[:3])))
    face = 2 * axis + (1 if d[axis] < 0 else 0)
    _, sc, tc = CUBE_FACES[face]
    ma = abs(d[axis])
    u, v = (sc(d) / ma + 1) / 2, (tc(d) / ma + 1) / 2
    i = min(max(int(np.floor(u * edge)), 0), edge - 1)
    j = min(max(int(np.floor(v * edge)), 0), edge - 1)
    return np.array([i / 255.0, j / 255.0, (40 * face + 20) / 255.0, 1.0])


class Model:
    def __init__(self, scene):
        self.scene = scene
        self.r = scene['render']
        self.worlds = [mat(w) for w in scene['world']]
        self.view, self.proj = mat(scene['view']), mat(scene['proj'])
        self.inv = np.linalg.inv(self.proj)
        # Lights move to camera space (camera_position); directions too.
        for li in scene['lights']:
            li['camera_position'] = (np.append(li.get('position', [0, 0, 0]), 1.0) @ self.view)[:3]
            li['direction'] = (np.array(li.get('direction', [0, 0, 1]), dtype=np.float64)
                               @ self.view[:3, :3]).tolist()
        self.tris = [self.prepare(t) for t in scene['triangles']]

    def blend(self, tri):
        """(matrix index, weight) pairs of the triangle's vertices: one
        matrix without blending or with 0 weights, weights + 1 matrices
        (the last taking 1 minus the others) with 1-3 weights; indexed
        blending picks the matrices by the vertex's index bytes."""
        blend, indexed = self.r.get('vertexBlend', 0), self.r.get('indexed', 0)
        indices = tri.get('indices', [0, 0, 0, 0])
        if blend in (1, 2, 3):
            weights = list(tri['weights'][:blend])
            weights.append(1.0 - sum(weights))
        elif blend == 256:
            weights = [1.0]
        else:
            return [(0, 1.0)]
        return [(indices[k] if indexed else k, w) for k, w in enumerate(weights)]

    def prepare(self, tri):
        verts = np.array(tri['v'], dtype=np.float64)
        pairs = self.blend(tri)
        world_pts = sum(w * np.array([np.append(v, 1.0) @ self.worlds[m] for v in verts]) for m, w in pairs)
        n = np.array(tri.get('n', [0, 0, 1]), dtype=np.float64)
        nrm = sum(w * (n @ normal_matrix(self.worlds[m] @ self.view)) for m, w in pairs)
        cam = np.array([p @ self.view for p in world_pts])
        return {'tri': tri, 'world': world_pts, 'cam': cam, 'n': nrm}

    def ray(self, px, py):
        """The camera-space ray through the centre of pixel (px, py)."""
        width, height = self.scene['width'], self.scene['height']
        nx = 2.0 * px / width - 1.0
        ny = 1.0 - 2.0 * py / height
        near = np.array([nx, ny, 0.0, 1.0]) @ self.inv
        far_ = np.array([nx, ny, 1.0, 1.0]) @ self.inv
        o, d = near[:3] / near[3], far_[:3] / far_[3]
        return o, d - o

    @staticmethod
    def hit(cam, o, d):
        """Ray parameter, barycentric weights and point where the ray meets
        the triangle, or None outside it."""
        c3 = cam[:, :3]
        plane_n = np.cross(c3[1] - c3[0], c3[2] - c3[0])
        denom = np.dot(plane_n, d)
        if abs(denom) < 1e-12:
            return None
        t = np.dot(plane_n, c3[0] - o) / denom
        p = o + t * d
        area2 = np.dot(plane_n, plane_n)
        bary = np.array([np.dot(np.cross(c3[(k + 1) % 3] - p, c3[(k + 2) % 3] - p), plane_n) / area2
                         for k in range(3)])
        if bary.min() < -1e-6:
            return None
        return t, bary, p

    def nearest(self, o, d):
        best = None
        for t in self.tris:
            h = self.hit(t['cam'], o, d)
            if h is not None and (best is None or h[0] < best[1][0] - 1e-6):
                best = (t, h)
        return best

    def texture(self, t, bary, point_cam):
        tex = self.scene['texture']
        r = self.r
        n = unit(t['n']) if r.get('normalize', 0) else t['n']
        gen, flags = tex.get('gen', 0), tex.get('flags', 0)
        count, projected = flags & 0xFF, flags & 0x100
        if gen == 1:
            coord, size = np.append(n, 1.0), 3
        elif gen == 2:
            coord, size = np.append(point_cam, 1.0), 3
        elif gen == 3:
            # R = 2 (N . E) N - E per vertex, interpolated.
            refl = []
            for k in range(3):
                e = eye_vector(r, t['cam'][k][:3])
                refl.append(2.0 * np.dot(n, e) * n - e)
            coord, size = np.append(bary @ np.array(refl), 1.0), 3
        else:
            uv = bary @ np.array(t['tri']['uv'], dtype=np.float64)
            coord, size = np.array([uv[0], uv[1], 0.0, 1.0]), 2
        if count:
            # Padding before the matrix: (u, v) -> (u, v, 1, 0), (x, y, z) -> (x, y, z, 1).
            if size == 2:
                coord = np.array([coord[0], coord[1], 1.0, 0.0])
            coord = coord @ mat(tex['matrix'])
        if 'cube' in tex:
            return cube_texel(coord, tex['cube'])
        u, v = coord[0], coord[1]
        if count >= 2 and projected:
            u, v = u / coord[count - 1], v / coord[count - 1]
        i = min(max(int(np.floor(u * 256)), 0), 255)
        j = min(max(int(np.floor(v * 256)), 0), 255)
        return np.array([i / 255.0, j / 255.0, 0.0, 1.0])

    def shade(self, t, found):
        """The colour seen at a hit of triangle t."""
        r, scene = self.r, self.scene
        _, bary, point_cam = found
        point_world = bary @ t['world']
        enabled = r.get('clipPlaneEnable', 0)
        for i, plane in enumerate(scene.get('planes', [])):
            if enabled & (1 << i) and np.dot(plane, point_world) < 0:
                return scene.get('background', 0)
        tri = t['tri']
        diffuse_v = argb(tri['diffuse']) if tri.get('diffuse') is not None else None
        specular = np.zeros(3)
        if r.get('lighting', 1):
            color, specular = light(scene, t['cam'][0][:3], t['n'], diffuse_v, None)
        else:
            color = diffuse_v if diffuse_v is not None else np.ones(4)
        tex = scene.get('texture')
        if tex is not None:
            texel = self.texture(t, bary, point_cam)
            color = texel * color if tex.get('modulate', 0) else texel
        color = np.array([*np.clip(color[:3] + specular, 0, 1), color[3]])
        fog_mode = r.get('fogVertexMode', 0) if r.get('fogEnable', 0) else 0
        if fog_mode:
            dist = np.linalg.norm(point_cam) if r.get('rangeFog', 0) else abs(point_cam[2])
            start, end, density = r.get('fogStart', 0.0), r.get('fogEnd', 1.0), r.get('fogDensity', 1.0)
            if fog_mode == 3:
                f = (end - dist) / (end - start)
            elif fog_mode == 1:
                f = np.exp(-density * dist)
            else:
                f = np.exp(-(density * dist) ** 2)
            f = float(np.clip(f, 0, 1))
            fc = argb(r.get('fogColor', 0))
            color = np.array([*(color[:3] * f + fc[:3] * (1 - f)), color[3]])
        return pack(color)

    def centroids(self):
        out = []
        width, height = self.scene['width'], self.scene['height']
        for t in self.tris:
            clip = np.array([c @ self.proj for c in t['cam']])
            ndc = clip[:, :3] / clip[:, 3:4]
            sx = (ndc[:, 0] + 1.0) * 0.5 * width
            sy = (1.0 - ndc[:, 1]) * 0.5 * height
            # Direct3D pixel centres sit at integer screen positions.
            px, py = int(np.floor(sx.mean())), int(np.floor(sy.mean()))
            o, d = self.ray(px, py)
            found = self.hit(t['cam'], o, d)
            if found is None:
                continue
            if self.scene.get('occlusion'):
                # The nearest triangle on the ray is what the depth test keeps.
                t, found = self.nearest(o, d)
            out.append((px, py, self.shade(t, found)))
        return out

    def coverage(self):
        """Whether the ray through each pixel centre meets any triangle
        (all pixels at once)."""
        width, height = self.scene['width'], self.scene['height']
        ys, xs = np.mgrid[0:height, 0:width]
        nx = (2.0 * xs / width - 1.0).ravel()
        ny = (1.0 - 2.0 * ys / height).ravel()
        ones = np.ones_like(nx)
        near = np.stack([nx, ny, 0 * nx, ones], axis=1) @ self.inv
        far_ = np.stack([nx, ny, ones, ones], axis=1) @ self.inv
        o = near[:, :3] / near[:, 3:4]
        d = far_[:, :3] / far_[:, 3:4] - o
        covered = np.zeros(nx.shape, dtype=bool)
        for t in self.tris:
            c3 = t['cam'][:, :3]
            plane_n = np.cross(c3[1] - c3[0], c3[2] - c3[0])
            denom = d @ plane_n
            ok = np.abs(denom) > 1e-12
            tt = ((c3[0] - o) @ plane_n) / np.where(ok, denom, 1.0)
            p = o + tt[:, None] * d
            area2 = np.dot(plane_n, plane_n)
            inside = ok
            for k in range(3):
                b = np.cross(c3[(k + 1) % 3] - p, c3[(k + 2) % 3] - p) @ plane_n / area2
                inside = inside & (b >= -1e-6)
            covered |= inside
        return covered.reshape(height, width)

    def grid(self, step):
        out = []
        width, height = self.scene['width'], self.scene['height']
        covered = self.coverage()
        for py in range(step // 2, height - 1, step):
            for px in range(step // 2, width - 1, step):
                around = covered[py - 1:py + 2, px - 1:px + 2]
                if not around.any():
                    out.append((px, py, self.scene.get('background', 0)))
                elif around.all():
                    found = self.nearest(*self.ray(px, py))
                    if found is not None:
                        out.append((px, py, self.shade(*found)))
        return out


def main():
    scene = json.load(sys.stdin)
    model = Model(scene)
    points = model.grid(scene['grid']) if scene.get('grid') else model.centroids()
    print('\n'.join('%d %d %08X' % p for p in points))


if __name__ == '__main__':
    main()
